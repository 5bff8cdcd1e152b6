#include "window/history_chart.h"

#include <QPainter>

#include <algorithm>

namespace qc {

HistoryChart::HistoryChart(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("historyChart"));
  // Room for the scale, the dates and a few lines of bars, in the font's
  // units: the table below it needs the height more on a small screen.
  setMinimumHeight(fontMetrics().height() * 5);
}

void HistoryChart::SetDays(std::vector<HistoryDay> days) {
  days_ = std::move(days);
  highest_ = 0;
  for (const HistoryDay& day : days_) highest_ = std::max(highest_, day.count);
  // The tool tip names the busiest day: the bars carry no labels of their own.
  setToolTip(QStringLiteral("每日推送成功数，最多 %1 条").arg(highest_));
  update();
}

void HistoryChart::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QFontMetrics metrics = painter.fontMetrics();
  const int line = metrics.height();
  const QRect plot = rect().adjusted(metrics.horizontalAdvance(QStringLiteral("000000")), line, -4, -line - 2);
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawLine(plot.bottomLeft(), plot.bottomRight());
  painter.drawText(QRect(0, plot.top() - line / 2, plot.left() - 4, line), Qt::AlignRight, QString::number(highest_));
  painter.drawText(QRect(0, plot.bottom() - line / 2, plot.left() - 4, line), Qt::AlignRight, QStringLiteral("0"));
  painter.drawText(QRect(plot.left(), 0, plot.width(), line), Qt::AlignLeft,
                   QStringLiteral("每日推送成功数（%1天）").arg(days_.size()));
  if (days_.empty()) return;
  painter.drawText(QRect(plot.left(), plot.bottom() + 2, plot.width(), line), Qt::AlignLeft,
                   QString::fromStdString(days_.front().date));
  painter.drawText(QRect(plot.left(), plot.bottom() + 2, plot.width(), line), Qt::AlignRight,
                   QString::fromStdString(days_.back().date));
  if (highest_ == 0) return;
  const double step = static_cast<double>(plot.width()) / static_cast<double>(days_.size());
  const double gap = step > 4 ? step / 5 : 0;
  for (std::size_t i = 0; i < days_.size(); ++i) {
    const double height = plot.height() * static_cast<double>(days_[i].count) / highest_;
    const QRectF bar(plot.left() + step * static_cast<double>(i) + gap / 2, plot.bottom() - height,
                     std::max(step - gap, 1.0), height);
    painter.fillRect(bar, palette().color(QPalette::Highlight));
  }
}

}  // namespace qc
