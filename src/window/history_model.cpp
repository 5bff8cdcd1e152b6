#include "window/history_model.h"

#include <numeric>

namespace qc {

void HistoryModel::SetHistory(std::shared_ptr<const PushHistoryDays> history) {
  std::vector<std::uint32_t> rows(history ? history->Count() : 0);
  std::iota(rows.begin(), rows.end(), 0u);
  beginResetModel();
  history_ = std::move(history);
  rows_ = std::move(rows);
  endResetModel();
}

void HistoryModel::SetRows(std::vector<std::uint32_t> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

int HistoryModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int HistoryModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant HistoryModel::data(const QModelIndex& index, int role) const {
  if (!history_ || role != Qt::DisplayRole || !index.isValid()) return {};
  const std::uint32_t entry = EntryAt(index.row());
  if (index.column() == DateColumn) return QString::fromStdString(history_->DateOf(entry));
  const std::string_view url = history_->Url(entry);
  return QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size()));
}

QVariant HistoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return section + 1;
  return section == DateColumn ? QStringLiteral("日期") : QStringLiteral("URL");
}

bool HistorySortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  const auto* model = static_cast<const HistoryModel*>(sourceModel());
  const std::uint32_t a = model->EntryAt(left.row());
  const std::uint32_t b = model->EntryAt(right.row());
  if (left.column() == HistoryModel::DateColumn) return a < b;
  return model->history()->Url(a) < model->history()->Url(b);
}

}  // namespace qc
