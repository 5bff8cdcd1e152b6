// The history page's table: the entries of a PushHistoryDays (date, URL),
// or those a search kept. The entries stay in the history's compact form;
// a cell's text is made when the view asks for it. Searching runs off the
// window thread (PushHistoryDays::Matching) and hands the rows it kept to
// SetRows; the proxy above only sorts.
#pragma once

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>

#include <cstdint>
#include <memory>
#include <vector>

#include "app/push_history_days.h"

namespace qc {

class HistoryModel final : public QAbstractTableModel {
 public:
  enum Column { DateColumn, UrlColumn, ColumnCount };

  using QAbstractTableModel::QAbstractTableModel;

  // A newly loaded history, every entry shown.
  void SetHistory(std::shared_ptr<const PushHistoryDays> history);
  // The entries a search kept (indexes into the history, in its order).
  void SetRows(std::vector<std::uint32_t> rows);
  const std::shared_ptr<const PushHistoryDays>& history() const { return history_; }
  // The history entry of a row of this model.
  std::uint32_t EntryAt(int row) const { return rows_[static_cast<std::size_t>(row)]; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::shared_ptr<const PushHistoryDays> history_;
  std::vector<std::uint32_t> rows_;
};

// Sorts the model's rows without making a cell's text: by date the
// history's own order (day, then the order of the day's log), by URL its
// bytes.
class HistorySortProxy final : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

 protected:
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};

}  // namespace qc
