#include "window/history_page.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

#include "app/push_history_days.h"
#include "base/encoding.h"
#include "base/file_io.h"
#include "qt_support/off_thread.h"
#include "window/history_chart.h"
#include "window/history_model.h"

namespace qc {
namespace {

QPushButton* AddButton(QWidget* parent, const char* name, const QString& text) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::fromLatin1(name));
  return button;
}

}  // namespace

HistoryPage::HistoryPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("historyPage"));
  model_ = new HistoryModel(this);
  auto* layout = new QVBoxLayout(this);

  auto* top = new QHBoxLayout;
  daysSpin_ = new QSpinBox(this);
  daysSpin_->setObjectName(QStringLiteral("historyDaysSpin"));
  daysSpin_->setRange(1, kMaxHistoryDays);
  daysSpin_->setValue(kDefaultHistoryDays);
  daysSpin_->setSuffix(QStringLiteral(" 天"));
  summaryLabel_ = new QLabel(this);
  summaryLabel_->setObjectName(QStringLiteral("historySummaryLabel"));
  top->addWidget(new QLabel(QStringLiteral("最近："), this));
  top->addWidget(daysSpin_);
  top->addWidget(summaryLabel_, 1);
  layout->addLayout(top);

  chart_ = new HistoryChart(this);
  layout->addWidget(chart_);

  auto* actions = new QHBoxLayout;
  searchEdit_ = new QLineEdit(this);
  searchEdit_->setObjectName(QStringLiteral("historySearchEdit"));
  searchEdit_->setPlaceholderText(QStringLiteral("搜索URL"));
  searchEdit_->setClearButtonEnabled(true);
  QPushButton* copy = AddButton(this, "copyUrlsButton", QStringLiteral("复制所选URL"));
  QPushButton* exportCsv = AddButton(this, "exportCsvButton", QStringLiteral("导出CSV"));
  QPushButton* repush = AddButton(this, "repushButton", QStringLiteral("重新推送所选"));
  actions->addWidget(searchEdit_, 1);
  actions->addWidget(copy);
  actions->addWidget(exportCsv);
  actions->addWidget(repush);
  layout->addLayout(actions);

  table_ = new QTableView(this);
  table_->setObjectName(QStringLiteral("historyTable"));
  table_->setModel(model_);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  // One Tab stop: the arrow keys move between rows, Tab moves on.
  table_->setTabKeyNavigation(false);
  // The header shows and chooses the order; the search puts the rows in it.
  table_->horizontalHeader()->setSortIndicatorShown(true);
  table_->horizontalHeader()->setSectionsClickable(true);
  table_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->horizontalHeader()->setSectionResizeMode(HistoryModel::DateColumn, QHeaderView::ResizeToContents);
  // Rows of one height: the view need not measure a million of them.
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
  // A few rows at least; the page asks no more height of the window than
  // the settings page does.
  table_->setMinimumHeight((table_->fontMetrics().height() + 6) * 5);
  layout->addWidget(table_, 1);

  connect(daysSpin_, &QSpinBox::valueChanged, this, [this] {
    if (!runDirectory_.empty()) Load(runDirectory_, now_);
  });
  connect(searchEdit_, &QLineEdit::textChanged, this, [this] { Search(); });
  connect(table_->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
          [this](int column, Qt::SortOrder order) {
            sortColumn_ = column;
            sortOrder_ = order;
            Search();
          });
  connect(copy, &QPushButton::clicked, this, [this] { CopySelected(); });
  connect(exportCsv, &QPushButton::clicked, this, [this] { ExportWithDialog(); });
  connect(repush, &QPushButton::clicked, this, [this] { RepushSelected(); });
}

HistoryPage::~HistoryPage() {
  if (searchCancelled_) searchCancelled_->store(true);
}

void HistoryPage::Load(const std::string& runDirectory, double now) {
  runDirectory_ = runDirectory;
  now_ = now;
  const int generation = ++loadGeneration_;
  ++pendingLoads_;
  summaryLabel_->setText(QStringLiteral("读取中…"));
  RunOffThread(
      this, nullptr,
      [runDirectory, now, days = daysSpin_->value()] {
        auto history = std::make_shared<PushHistoryDays>();
        history->Load(runDirectory, now, days);
        return std::shared_ptr<const PushHistoryDays>(std::move(history));
      },
      [this, generation](std::shared_ptr<const PushHistoryDays> history) {
        --pendingLoads_;
        if (generation == loadGeneration_) {
          chart_->SetDays(history->Days());
          ShowCounts(history->Count(), std::nullopt);
          // Shown once searched (and sorted): the search gives the rows.
          model_->SetHistory(history, {});
          Search();
        }
        OnSettledStep();
      });
}

void HistoryPage::Search() {
  const std::shared_ptr<const PushHistoryDays> history = model_->history();
  if (!history) return;
  if (searchCancelled_) searchCancelled_->store(true);
  searchCancelled_ = std::make_shared<std::atomic<bool>>(false);
  const int generation = ++searchGeneration_;
  ++pendingSearches_;
  RunOffThread(
      this, nullptr,
      [history, cancelled = searchCancelled_, needle = searchEdit_->text().toStdString(), column = sortColumn_,
       order = sortOrder_] {
        std::vector<std::uint32_t> rows = history->Matching(needle, cancelled.get());
        if (!cancelled->load()) SortHistoryRows(*history, rows, column, order);
        return rows;
      },
      [this, generation, history](std::vector<std::uint32_t> rows) {
        --pendingSearches_;
        // Only the newest search of the history shown counts.
        if (generation == searchGeneration_ && history == model_->history()) {
          const bool searched = !searchEdit_->text().isEmpty();
          ShowCounts(history->Count(), searched ? std::optional<std::size_t>(rows.size()) : std::nullopt);
          model_->SetRows(std::move(rows));
        }
        OnSettledStep();
      });
}

// Counts with the locale's thousands separators ("1,000,000").
void HistoryPage::ShowCounts(std::size_t total, std::optional<std::size_t> matching) {
  QString text = QStringLiteral("共 %L1 条推送成功记录").arg(static_cast<qulonglong>(total));
  if (matching) text += QStringLiteral("，搜索到 %L1 条").arg(static_cast<qulonglong>(*matching));
  summaryLabel_->setText(text);
}

void HistoryPage::OnSettledStep() {
  if (Settled()) emit settled();
}

std::vector<int> HistoryPage::SelectedSourceRows() const {
  const QModelIndexList selected = table_->selectionModel()->selectedRows();
  std::vector<int> rows;
  for (const QModelIndex& index : selected) rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

QString HistoryPage::SelectedUrls() const {
  QStringList urls;
  for (const int row : SelectedSourceRows()) {
    urls << model_->data(model_->index(row, HistoryModel::UrlColumn), Qt::DisplayRole).toString();
  }
  return urls.join(QLatin1Char('\n'));
}

void HistoryPage::CopySelected() const {
  const QString urls = SelectedUrls();
  if (!urls.isEmpty()) QApplication::clipboard()->setText(urls);
}

bool HistoryPage::ExportCsv(const QString& path, QString* whyNot) const {
  const std::shared_ptr<const PushHistoryDays>& history = model_->history();
  std::string csv = "\xEF\xBB\xBF";
  AppendCsvRow(csv, {"日期", "URL"});
  const int rows = model_->rowCount();
  for (int row = 0; row < rows && history; ++row) {
    const std::uint32_t entry = model_->EntryAt(row);
    AppendCsvRow(csv, {history->DateOf(entry), history->Url(entry)});
  }
  std::string reason;
  if (WriteFileAtomically(path.toStdString(), csv, 0666, &reason)) return true;
  if (whyNot) *whyNot = QString::fromStdString(reason);
  return false;
}

void HistoryPage::ExportWithDialog() {
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("导出CSV"), QStringLiteral("推送历史.csv"),
                                                    QStringLiteral("CSV (*.csv)"));
  if (path.isEmpty()) return;
  QString whyNot;
  if (!ExportCsv(path, &whyNot)) summaryLabel_->setText(QStringLiteral("导出失败：%1").arg(whyNot));
}

void HistoryPage::RepushSelected() {
  const std::shared_ptr<const PushHistoryDays>& history = model_->history();
  if (!history || !repush_) return;
  std::vector<Text> urls;
  for (const int row : SelectedSourceRows()) urls.push_back(Utf8ToText(history->Url(model_->EntryAt(row))));
  if (!urls.empty()) repush_(std::move(urls));
}

}  // namespace qc
