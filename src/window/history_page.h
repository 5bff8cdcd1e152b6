// The tab page "推送历史": for the chosen site, the bar chart of successful
// pushes per day and the table of every URL pushed, searchable as one
// types and sortable (both off the window thread, on the model's index
// vector); copy the selected URLs, export the shown rows as CSV,
// re-push the selected ones.
//
// Threads: reading the daily logs and searching run on the thread pool;
// their results come back to the window thread (RunOffThread). A later load or
// search replaces an earlier one still running (an earlier search is
// cancelled), so the table never shows an older answer over a newer one.
#pragma once

#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"

class QLabel;
class QLineEdit;
class QSpinBox;
class QTableView;

namespace qc {

class HistoryChart;
class HistoryModel;
class PushHistoryDays;

class HistoryPage final : public QWidget {
  Q_OBJECT

 public:
  explicit HistoryPage(QWidget* parent = nullptr);
  ~HistoryPage() override;

  // Reads the daily logs of `runDirectory` for the chosen number of days
  // up to the day of `now` (an OLE date), then searches again.
  void Load(const std::string& runDirectory, double now);
  // Where "重新推送所选" sends the selected URLs (GBK, as the logs hold them).
  void SetRepush(std::function<void(std::vector<Text> urls)> repush) { repush_ = std::move(repush); }

  // The selected rows' URLs, one per line, in the table's order.
  QString SelectedUrls() const;
  // The shown rows, in the table's order, as CSV: UTF-8 with a byte-order
  // mark, a header row, RFC 4180 quoting. False with the reason.
  bool ExportCsv(const QString& path, QString* whyNot = nullptr) const;
  // Neither a load nor a search is running.
  bool Settled() const { return pendingLoads_ == 0 && pendingSearches_ == 0; }

  HistoryModel& model() { return *model_; }
  QTableView& table() { return *table_; }
  HistoryChart& chart() { return *chart_; }

 signals:
  // A load or search has come back and nothing else is running.
  void settled();

 private:
  void Search();
  void OnSettledStep();
  void ShowCounts(std::size_t total, std::optional<std::size_t> matching);
  std::vector<int> SelectedSourceRows() const;
  void CopySelected() const;
  void ExportWithDialog();
  void RepushSelected();

  QSpinBox* daysSpin_ = nullptr;
  QLabel* summaryLabel_ = nullptr;
  HistoryChart* chart_ = nullptr;
  QLineEdit* searchEdit_ = nullptr;
  QTableView* table_ = nullptr;
  HistoryModel* model_ = nullptr;
  // The header's order: none (-1) is the history's own.
  int sortColumn_ = -1;
  Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
  std::function<void(std::vector<Text>)> repush_;

  std::string runDirectory_;
  double now_ = 0;
  int loadGeneration_ = 0;
  int searchGeneration_ = 0;
  int pendingLoads_ = 0;
  int pendingSearches_ = 0;
  std::shared_ptr<std::atomic<bool>> searchCancelled_;
};

}  // namespace qc
