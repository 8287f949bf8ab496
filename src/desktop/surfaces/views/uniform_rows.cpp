/*
 * Maps between row indices and pixels for rows of one shared height, with the vertical scroll
 * bar's value as the pixel offset. Row count, row height, bottom padding and viewport height all
 * feed update_range(), so a change to one of them has to go through it. Painting and hit testing
 * divide the same offset by the same height, so they agree on which row is where.
 */
#include "desktop/surfaces/views/uniform_rows.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace mirvane::desktop {

UniformRows::UniformRows(PaintRow paint, QWidget* parent)
    : QAbstractScrollArea(parent), paint_(std::move(paint)) {
  setFrameShape(QFrame::NoFrame);
  // Without tracking, move events arrive only while a button is held, and the hover highlight
  // would not follow the pointer.
  viewport()->setMouseTracking(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void UniformRows::set_row_count(std::size_t count) {
  count_ = count;
  if (hovered_ && *hovered_ >= count_) hovered_.reset();
  update_range();
  viewport()->update();
}

void UniformRows::set_row_height(int px) {
  // At least 1, because row_at(), first_visible_row() and paintEvent() divide by it.
  row_height_ = std::max(1, px);
  update_range();
  viewport()->update();
}

void UniformRows::set_bottom_padding(int px) {
  bottom_padding_ = std::max(0, px);
  update_range();
}

void UniformRows::update_range() {
  const long long content = static_cast<long long>(count_) * row_height_ + bottom_padding_;
  const long long page = viewport()->height();
  const long long max = std::max(0LL, content - page);
  verticalScrollBar()->setRange(0, static_cast<int>(std::min<long long>(max, INT32_MAX)));
  verticalScrollBar()->setPageStep(static_cast<int>(page));
  verticalScrollBar()->setSingleStep(row_height_);
}

void UniformRows::scroll_to_row(std::size_t row, bool centre) {
  if (row >= count_) return;
  const int top = static_cast<int>(row) * row_height_;
  const int view = viewport()->height();
  const int at = verticalScrollBar()->value();
  if (top >= at && top + row_height_ <= at + view) return;
  // Row 50 at 24 px in a 240 px view has its top at 1200. Centred, that gives 1200 - 108 = 1092;
  // otherwise, coming from 0, 1200 + 24 - 240 = 984, the least movement that shows it. The scroll
  // bar clamps values past its ends.
  verticalScrollBar()->setValue(centre ? top - (view - row_height_) / 2
                                       : (top < at ? top : top + row_height_ - view));
}

void UniformRows::scroll_row_to_top(std::size_t row) {
  if (row >= count_) return;
  verticalScrollBar()->setValue(static_cast<int>(row) * row_height_);
}

std::optional<std::size_t> UniformRows::row_at(int y) const {
  if (y < 0) return std::nullopt;
  const auto row = static_cast<std::size_t>((y + verticalScrollBar()->value()) / row_height_);
  if (row >= count_) return std::nullopt;
  return row;
}

std::size_t UniformRows::first_visible_row() const {
  return static_cast<std::size_t>(verticalScrollBar()->value() / row_height_);
}

void UniformRows::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  const int offset = verticalScrollBar()->value();
  const std::size_t first = static_cast<std::size_t>(offset / row_height_);
  const int width = viewport()->width();
  for (std::size_t row = first; row < count_; ++row) {
    // With offset 50 and 24 px rows, the first row is 2 and lands at y = -2, so a row cut by the
    // top edge is still drawn.
    const int y = static_cast<int>(row) * row_height_ - offset;
    if (y >= viewport()->height()) break;
    paint_(p, row, QRect(0, y, width, row_height_), hovered_ == row);
  }
}

void UniformRows::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  update_range();
}

void UniformRows::mousePressEvent(QMouseEvent* event) {
  const auto row = row_at(event->position().toPoint().y());
  pressed_ = row;
  press_pos_ = event->position().toPoint();
  if (row) Q_EMIT row_pressed(*row, event->button(), press_pos_);
}

void UniformRows::mouseReleaseEvent(QMouseEvent* event) {
  const auto row = row_at(event->position().toPoint().y());
  if (row && pressed_ == row) Q_EMIT row_clicked(*row, event->button());
  pressed_.reset();
}

void UniformRows::mouseMoveEvent(QMouseEvent* event) {
  const auto row = row_at(event->position().toPoint().y());
  if (row != hovered_) {
    hovered_ = row;
    viewport()->update();
  }
  if (pressed_ && (event->buttons() & Qt::LeftButton) &&
      (event->position().toPoint() - press_pos_).manhattanLength() >= QApplication::startDragDistance()) {
    const auto from = *pressed_;
    // Cleared before the signal, so one press gives at most one drag and the release after it
    // gives no click.
    pressed_.reset();
    Q_EMIT row_dragged(from);
  }
}

void UniformRows::leaveEvent(QEvent*) {
  hovered_.reset();
  viewport()->update();
}

}  // namespace mirvane::desktop
