// The history page's table: the entries of a PushHistoryDays (date, URL),
// or those a search kept. The entries stay in the history's compact form;
// a cell's text is made when the view asks for it. Searching runs off the
// window thread (PushHistoryDays::Matching) and hands the rows it kept to
// SetRows, in the order the table's header asks for (SortHistoryRows).
#pragma once

#include <QAbstractTableModel>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/push_history_days.h"

namespace qc {

class HistoryModel final : public QAbstractTableModel {
 public:
  enum Column { DateColumn, UrlColumn, ColumnCount };

  using QAbstractTableModel::QAbstractTableModel;

  // A newly loaded history and the rows to show: every entry's index
  // (made beside the load, off the window thread).
  void SetHistory(std::shared_ptr<const PushHistoryDays> history, std::vector<std::uint32_t> rows);
  // The entries a search kept (indexes into the history, in its order).
  void SetRows(std::vector<std::uint32_t> rows);
  const std::shared_ptr<const PushHistoryDays>& history() const { return history_; }
  // The rows shown, shared: work off the window thread reads them while
  // a newer search replaces them here.
  const std::shared_ptr<const std::vector<std::uint32_t>>& rows() const { return rows_; }
  // The history entry of a row of this model.
  std::uint32_t EntryAt(int row) const { return (*rows_)[static_cast<std::size_t>(row)]; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::shared_ptr<const PushHistoryDays> history_;
  std::shared_ptr<const std::vector<std::uint32_t>> rows_ = std::make_shared<const std::vector<std::uint32_t>>();
};

// Puts `rows` (entries of `history`) in the order of `column`: by date the
// history's own order (day, then the order of the day's log), by URL its
// bytes; with no column chosen (-1), newest first. Runs off the window thread with the search, on the index vector:
// a proxy model would sort a million rows on the window thread.
void SortHistoryRows(const PushHistoryDays& history, std::vector<std::uint32_t>& rows, int column,
                     Qt::SortOrder order);

}  // namespace qc
