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
// The three actions gather their rows (a million of them take seconds) on
// the pool too, from the rows shown when they were asked for, with a
// progress bar; one runs at a time, the buttons wait meanwhile.
#pragma once

#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"

class QLabel;
class QLayout;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableView;
class QTimer;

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

  // "复制所选URL": the selected rows' URLs, one per line, in the table's
  // order, to the clipboard.
  void CopySelected();
  // "导出CSV" to `path`: the shown rows, in the table's order, as CSV
  // (UTF-8 with a byte-order mark, a header row, RFC 4180 quoting). The
  // line under the buttons then says where it wrote, or why it could not.
  void ExportTo(const QString& path);
  // "重新推送所选": the selected rows' URLs to the re-push.
  void RepushSelected();
  // Neither a load nor a search is running.
  bool Settled() const { return pendingLoads_ == 0 && pendingSearches_ == 0; }
  // An action is gathering its rows.
  bool Busy() const { return static_cast<bool>(actionDone_); }

  HistoryModel& model() { return *model_; }
  QTableView& table() { return *table_; }
  HistoryChart& chart() { return *chart_; }

 signals:
  // A load or search has come back and nothing else is running.
  void settled();
  // An action has handed on what it gathered (the line under the buttons
  // tells how it went).
  void actionFinished();

 private:
  QLayout* BuildTopRow();
  QTableView* BuildTable();
  void Search();
  void OnSettledStep();
  void ShowCounts(std::size_t total, std::optional<std::size_t> matching);
  // The selected rows as sorted, disjoint ranges of rows [first, last].
  std::vector<std::pair<int, int>> SelectedRanges() const;
  // Runs `work` over the rows in `ranges` off the window thread with the
  // progress bar showing `caption`, then `done` with its result here.
  template <typename Work, typename Done>
  void RunAction(const QString& caption, std::vector<std::pair<int, int>> ranges, Work work, Done done);
  void EndAction(const QString& outcome);
  void ExportWithDialog();

  QSpinBox* daysSpin_ = nullptr;
  QLabel* summaryLabel_ = nullptr;
  HistoryChart* chart_ = nullptr;
  QLineEdit* searchEdit_ = nullptr;
  QTableView* table_ = nullptr;
  HistoryModel* model_ = nullptr;
  QList<QPushButton*> actionButtons_;
  QProgressBar* actionProgress_ = nullptr;
  QLabel* actionLabel_ = nullptr;
  QTimer* progressTimer_ = nullptr;
  // While an action runs: the rows it has gathered, and how many it will.
  std::shared_ptr<std::atomic<std::size_t>> actionDone_;
  std::size_t actionTotal_ = 0;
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
