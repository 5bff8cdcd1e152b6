/*
 * Builds the history tab and runs its slow work through RunOffThread. Load reads the daily logs
 * into a PushHistoryDays, gives the chart its days and the model the history, then calls Search.
 * Search filters and sorts entry indexes on the pool and hands them to the model's SetRows.
 * Generation counters drop any answer older than the newest request, and the pending counters feed
 * Settled and the settled signal. Copy, export and re-push share RunAction, which walks row ranges
 * off the window thread while a timer polls a shared atomic counter into the progress bar.
 */
#include "window/history_page.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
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

// How often the progress bar reads how far an action has come.
constexpr int kProgressPeriodMs = 100;
// The progress bar's steps: per mille.
constexpr int kProgressSteps = 1000;

// Visits the history entries of the `rows` within `ranges`, in order, and
// counts them into `done` (every few thousand, for the progress bar).
template <typename Visit>
void ForEachInRanges(const std::vector<std::uint32_t>& rows, const std::vector<std::pair<int, int>>& ranges,
                     std::atomic<std::size_t>& done, Visit visit) {
  // The count runs across all ranges, so done ends at the sum of their lengths: ranges [0,2] and
  // [5,5] over 10 rows give 4.
  std::size_t visited = 0;
  for (const auto& [first, last] : ranges) {
    // last is inclusive, hence the +1, and the clamp stops at the rows there are: a range ending
    // at 99 over 50 rows stops at row 49.
    const auto end = std::min(static_cast<std::size_t>(last) + 1, rows.size());
    for (auto row = static_cast<std::size_t>(first); row < end; ++row) {
      visit(rows[row]);
      // Only every 4096th visit is published; the progress timer needs no more than an approximate
      // count.
      if (++visited % 4096 == 0) done.store(visited, std::memory_order_relaxed);
    }
  }
  // This final store brings done up to the full count when it is not a multiple of 4096.
  done.store(visited, std::memory_order_relaxed);
}

// What an export's background work hands back to the window thread: the rows it wrote, whether the
// file was written, and why not when it was not.
struct ExportOutcome {
  std::size_t rows = 0;
  bool written = false;
  std::string whyNot;
};

}  // namespace

HistoryPage::HistoryPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("historyPage"));
  // The model must exist before BuildTable, which attaches it to the view.
  model_ = new HistoryModel(this);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(BuildTopRow());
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
  // RunAction disables these three together and enables them again when the action ends.
  actionButtons_ = {copy, exportCsv, repush};
  layout->addWidget(BuildTable(), 1);

  // Changing the number of days reloads, but only once a first Load has given a run directory.
  connect(daysSpin_, &QSpinBox::valueChanged, this, [this] {
    if (!runDirectory_.empty()) Load(runDirectory_, now_);
  });
  connect(searchEdit_, &QLineEdit::textChanged, this, [this] { Search(); });
  // A header click only records the order and searches again, because the rows are sorted in the
  // search's background work.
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

// The days shown, the counts, and an action's progress and outcome.
QLayout* HistoryPage::BuildTopRow() {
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
  // Never wider than the room left: an export's path can be long (the
  // tool tip holds it whole).
  actionProgress_ = new QProgressBar(this);
  actionProgress_->setObjectName(QStringLiteral("historyActionProgress"));
  actionProgress_->setRange(0, kProgressSteps);
  actionProgress_->hide();
  actionLabel_ = new QLabel(this);
  actionLabel_->setObjectName(QStringLiteral("historyActionLabel"));
  actionLabel_->setTextFormat(Qt::PlainText);
  // The Ignored horizontal policy keeps a long outcome from widening the row; EndAction puts the
  // full text in the tool tip.
  actionLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  top->addWidget(actionProgress_);
  top->addWidget(actionLabel_, 1);
  progressTimer_ = new QTimer(this);
  progressTimer_->setInterval(kProgressPeriodMs);
  connect(progressTimer_, &QTimer::timeout, this, [this] {
    // actionTotal_ is zero for an export of an empty table, and this check keeps that case from
    // dividing by zero.
    if (actionDone_ && actionTotal_ > 0) {
      // The fraction is turned into per mille: 2,500 of 10,000 rows gives 250.
      actionProgress_->setValue(static_cast<int>(actionDone_->load() * kProgressSteps / actionTotal_));
    }
  });
  return top;
}

QTableView* HistoryPage::BuildTable() {
  table_ = new QTableView(this);
  table_->setObjectName(QStringLiteral("historyTable"));
  table_->setModel(model_);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  // One Tab stop: the arrow keys move between rows, Tab moves on.
  table_->setTabKeyNavigation(false);
  // The header shows and chooses the order; the search puts the rows in it.
  table_->horizontalHeader()->setSortIndicatorShown(true);
  table_->horizontalHeader()->setSectionsClickable(true);
  // Column -1 shows no indicator at first, which matches sortColumn_'s starting -1, so the first
  // search lists the newest pushes first.
  table_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->horizontalHeader()->setSectionResizeMode(HistoryModel::DateColumn, QHeaderView::ResizeToContents);
  // Rows of one height: the view need not measure a million of them.
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // The row height is one text line plus 6 pixels, and the minimum height below uses the same
  // figure.
  table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
  // A few rows at least; the page asks no more height of the window than
  // the settings page does.
  table_->setMinimumHeight((table_->fontMetrics().height() + 6) * 5);
  return table_;
}

HistoryPage::~HistoryPage() {
  // Raises the running search's flag so its worker sees the cancellation through the pointer it
  // captured.
  if (searchCancelled_) searchCancelled_->store(true);
}

void HistoryPage::Load(const std::string& runDirectory, double now) {
  runDirectory_ = runDirectory;
  now_ = now;
  // Each Load takes a new generation. A load that comes back after a newer one has started only
  // lowers pendingLoads_.
  const int generation = ++loadGeneration_;
  ++pendingLoads_;
  summaryLabel_->setText(QStringLiteral("读取中…"));
  RunOffThread(
      this, nullptr,
      [runDirectory, now, days = daysSpin_->value()] {
        auto history = std::make_shared<PushHistoryDays>();
        history->Load(runDirectory, now, days);
        // From here on the history is only read, and it is shared by the model, searches and
        // actions.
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
        // This runs whether or not the load was current, so Settled turns true only when every
        // load and search has come back.
        OnSettledStep();
      });
}

void HistoryPage::Search() {
  const std::shared_ptr<const PushHistoryDays> history = model_->history();
  // Before the first load there is nothing to search.
  if (!history) return;
  // The previous flag is raised before a new one replaces it, so the older worker still sees its
  // own flag set.
  if (searchCancelled_) searchCancelled_->store(true);
  searchCancelled_ = std::make_shared<std::atomic<bool>>(false);
  const int generation = ++searchGeneration_;
  ++pendingSearches_;
  RunOffThread(
      this, nullptr,
      [history, cancelled = searchCancelled_, needle = searchEdit_->text().toStdString(), column = sortColumn_,
       order = sortOrder_] {
        // Matching receives the flag. A result that finishes after cancellation skips the sort,
        // since a newer search has taken its place.
        std::vector<std::uint32_t> rows = history->Matching(needle, cancelled.get());
        if (!cancelled->load()) SortHistoryRows(*history, rows, column, order);
        return rows;
      },
      [this, generation, history](std::vector<std::uint32_t> rows) {
        --pendingSearches_;
        // Only the newest search of the history shown counts.
        if (generation == searchGeneration_ && history == model_->history()) {
          // With the search box empty, only the total is shown; otherwise the number of matches is
          // added.
          const bool searched = !searchEdit_->text().isEmpty();
          ShowCounts(history->Count(), searched ? std::optional<std::size_t>(rows.size()) : std::nullopt);
          model_->SetRows(std::move(rows));
        }
        OnSettledStep();
      });
}

// Counts with the locale's thousands separators ("1,000,000").
void HistoryPage::ShowCounts(std::size_t total, std::optional<std::size_t> matching) {
  // The cast to qulonglong gives arg an integer type of fixed width for the size_t count.
  QString text = QStringLiteral("共 %L1 条推送成功记录").arg(static_cast<qulonglong>(total));
  if (matching) text += QStringLiteral("，搜索到 %L1 条").arg(static_cast<qulonglong>(*matching));
  summaryLabel_->setText(text);
}

void HistoryPage::OnSettledStep() {
  if (Settled()) emit settled();
}

std::vector<std::pair<int, int>> HistoryPage::SelectedRanges() const {
  // The selection's ranges, not its indexes: selecting a million rows is
  // one range, and listing its rows would take seconds here.
  std::vector<std::pair<int, int>> ranges;
  // Only each range's row span is kept; with whole-row selection, one range covers both columns of
  // its rows.
  for (const QItemSelectionRange& range : table_->selectionModel()->selection()) {
    if (range.isValid()) ranges.emplace_back(range.top(), range.bottom());
  }
  // Sorting and then merging overlapping or touching spans turns [0,4],[3,8],[9,9],[12,15] into
  // [0,9],[12,15], so no row is visited twice and rows come in table order.
  std::sort(ranges.begin(), ranges.end());
  std::vector<std::pair<int, int>> merged;
  for (const auto& range : ranges) {
    if (!merged.empty() && range.first <= merged.back().second + 1) {
      merged.back().second = std::max(merged.back().second, range.second);
    } else {
      merged.push_back(range);
    }
  }
  return merged;
}

template <typename Work, typename Done>
void HistoryPage::RunAction(const QString& caption, std::vector<std::pair<int, int>> ranges, Work work, Done done) {
  actionTotal_ = 0;
  // This sums the inclusive spans: [0,9] and [12,15] give 14 rows.
  for (const auto& [first, last] : ranges) actionTotal_ += static_cast<std::size_t>(last - first + 1);
  // Each action gets a new counter, and a non-null counter is what Busy reports until the
  // completion resets it.
  actionDone_ = std::make_shared<std::atomic<std::size_t>>(0);
  for (QPushButton* button : actionButtons_) button->setEnabled(false);
  actionLabel_->setText(caption);
  actionLabel_->setToolTip(QString());
  actionProgress_->setValue(0);
  actionProgress_->show();
  progressTimer_->start();
  RunOffThread(
      this, nullptr,
      [history = model_->history(), rows = model_->rows(), ranges = std::move(ranges), done = actionDone_,
       work = std::move(work)] {
        // The history and rows pointers are captured when the action starts, so a search finishing
        // meanwhile does not change what this action reads. work receives a forEach that calls its
        // visit for each entry in the ranges.
        return work(*history, [&](auto visit) { ForEachInRanges(*rows, ranges, *done, visit); });
      },
      [this, done = std::move(done)](auto result) mutable {
        progressTimer_->stop();
        actionProgress_->hide();
        // Busy turns false and the buttons come back before done hands on the result.
        actionDone_.reset();
        for (QPushButton* button : actionButtons_) button->setEnabled(true);
        done(std::move(result));
        emit actionFinished();
      });
}

void HistoryPage::EndAction(const QString& outcome) {
  actionLabel_->setText(outcome);
  // The tool tip repeats the outcome because the label may be cut short.
  actionLabel_->setToolTip(outcome);
}

void HistoryPage::CopySelected() {
  // The click does nothing while another action runs or before any history is loaded.
  if (Busy() || !model_->history()) return;
  std::vector<std::pair<int, int>> ranges = SelectedRanges();
  // With nothing selected, only the hint is shown and no background work starts.
  if (ranges.empty()) return EndAction(QStringLiteral("请先选择URL"));
  RunAction(
      QStringLiteral("正在复制…"), std::move(ranges),
      [](const PushHistoryDays& history, auto forEach) {
        std::string text;
        std::size_t count = 0;
        forEach([&](std::uint32_t entry) {
          // Newlines go only between URLs, so the last one has none.
          if (count++ > 0) text += '\n';
          text += history.Url(entry);
        });
        // The count travels with the text, so the message can give it without scanning the string.
        return std::pair(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), count);
      },
      [this](std::pair<QString, std::size_t> copied) {
        // done runs on the window thread, so the clipboard is set here and not in the worker.
        QApplication::clipboard()->setText(copied.first);
        EndAction(QStringLiteral("已复制 %L1 个URL").arg(static_cast<qulonglong>(copied.second)));
      });
}

void HistoryPage::ExportTo(const QString& path) {
  if (Busy() || !model_->history()) return;
  // The path is made absolute with native separators before the work starts, for the message
  // afterwards.
  const QString shown = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
  std::vector<std::pair<int, int>> all;
  // All of the model's rows form one range. An empty table passes no range and writes only the
  // header row.
  if (model_->rowCount() > 0) all.emplace_back(0, model_->rowCount() - 1);
  RunAction(
      QStringLiteral("正在导出…"), std::move(all),
      [path = path.toStdString()](const PushHistoryDays& history, auto forEach) {
        ExportOutcome outcome;
        std::string csv = "\xEF\xBB\xBF";
        AppendCsvRow(csv, {"日期", "URL"});
        forEach([&](std::uint32_t entry) {
          AppendCsvRow(csv, {history.DateOf(entry), history.Url(entry)});
          ++outcome.rows;
        });
        // The whole CSV is built in memory and written in one call; on failure, whyNot holds the
        // reason shown to the user.
        outcome.written = WriteFileAtomically(path, csv, 0666, &outcome.whyNot);
        return outcome;
      },
      [this, shown](const ExportOutcome& outcome) {
        EndAction(outcome.written
                      ? QStringLiteral("已导出 %L1 条到 %2").arg(static_cast<qulonglong>(outcome.rows)).arg(shown)
                      : QStringLiteral("导出失败：%1（%2）").arg(QString::fromStdString(outcome.whyNot), shown));
      });
}

void HistoryPage::ExportWithDialog() {
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("导出CSV"), QStringLiteral("推送历史.csv"),
                                                    QStringLiteral("CSV (*.csv)"));
  // A cancelled dialog returns an empty path, and then nothing is exported.
  if (!path.isEmpty()) ExportTo(path);
}

void HistoryPage::RepushSelected() {
  // Without a re-push set through SetRepush, the button does nothing.
  if (Busy() || !model_->history() || !repush_) return;
  std::vector<std::pair<int, int>> ranges = SelectedRanges();
  if (ranges.empty()) return EndAction(QStringLiteral("请先选择URL"));
  RunAction(
      QStringLiteral("正在读取所选URL…"), std::move(ranges),
      [](const PushHistoryDays& history, auto forEach) {
        std::vector<Text> urls;
        // Each URL is converted with Utf8ToText into Text, the type repush_ takes.
        forEach([&](std::uint32_t entry) { urls.push_back(Utf8ToText(history.Url(entry))); });
        return urls;
      },
      [this](std::vector<Text> urls) {
        // The caption is cleared, not replaced, since what happens next is up to repush_.
        EndAction(QString());
        // An empty list is not handed on.
        if (!urls.empty()) repush_(std::move(urls));
      });
}

}  // namespace qc
