// The history page's bar chart: successful pushes per day, oldest on the
// left. Drawn with QPainter: a few hundred bars need no chart library.
#pragma once

#include <QWidget>

#include <vector>

#include "app/push_history_days.h"

namespace qc {

class HistoryChart final : public QWidget {
 public:
  explicit HistoryChart(QWidget* parent = nullptr);
  void SetDays(std::vector<HistoryDay> days);
  const std::vector<HistoryDay>& days() const { return days_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<HistoryDay> days_;
  int highest_ = 0;
};

}  // namespace qc
