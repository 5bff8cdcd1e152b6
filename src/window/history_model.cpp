/*
 * Serves the history table's cells from a shared PushHistoryDays and a vector of entry indexes:
 * EntryAt maps a row to its entry, and a cell's text is built only when the view asks for it.
 * SetHistory and SetRows swap in a new const vector inside a model reset instead of changing the
 * old one, so work holding an earlier rows() pointer keeps reading rows that never change.
 * SortHistoryRows puts an index vector in the header's order before it reaches SetRows.
 */
#include "window/history_model.h"

namespace qc {

void HistoryModel::SetHistory(std::shared_ptr<const PushHistoryDays> history, std::vector<std::uint32_t> rows) {
  beginResetModel();
  history_ = std::move(history);
  rows_ = std::make_shared<const std::vector<std::uint32_t>>(std::move(rows));
  endResetModel();
}

void HistoryModel::SetRows(std::vector<std::uint32_t> rows) {
  beginResetModel();
  rows_ = std::make_shared<const std::vector<std::uint32_t>>(std::move(rows));
  endResetModel();
}

int HistoryModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_->size());
}

int HistoryModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant HistoryModel::data(const QModelIndex& index, int role) const {
  // With no history yet, every cell is empty; only the display role carries text.
  if (!history_ || role != Qt::DisplayRole || !index.isValid()) return {};
  const std::uint32_t entry = EntryAt(index.row());
  if (index.column() == DateColumn) return QString::fromStdString(history_->DateOf(entry));
  const std::string_view url = history_->Url(entry);
  return QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size()));
}

QVariant HistoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  // Rows are numbered from 1 in the vertical header, so row 0 shows 1.
  if (orientation == Qt::Vertical) return section + 1;
  return section == DateColumn ? QStringLiteral("日期") : QStringLiteral("URL");
}

void SortHistoryRows(const PushHistoryDays& history, std::vector<std::uint32_t>& rows, int column,
                     Qt::SortOrder order) {
  // For a column other than URL, the rows already arrive in history order. Take rows 3,7,9:
  // ascending by date leaves them as they are, while descending by date or no column (-1) reverses
  // them to 9,7,3.
  const bool descending = order == Qt::DescendingOrder;
  if (column == HistoryModel::UrlColumn) {
    std::stable_sort(rows.begin(), rows.end(), [&](std::uint32_t a, std::uint32_t b) {
      // Descending swaps the operands instead of negating the test, so equal URLs still compare
      // false and stable_sort keeps their date order.
      return descending ? history.Url(b) < history.Url(a) : history.Url(a) < history.Url(b);
    });
    return;
  }
  // The search keeps the history's order: by date it is sorted already.
  // Without a chosen order the newest pushes come first.
  if (descending || column < 0) std::reverse(rows.begin(), rows.end());
}

}  // namespace qc
