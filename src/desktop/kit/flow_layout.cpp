/*
 * Lays items out in wrapping lines, with a single routine, place(), doing both the measuring and
 * the positioning. heightForWidth runs it without applying anything and setGeometry runs it for
 * real, so the height promised matches the lines produced at the same width. Empty items, such as
 * hidden widgets, are skipped everywhere sizes are computed, yet still count as items and keep
 * their index.
 */
#include "desktop/kit/flow_layout.h"

#include <QWidget>

#include <algorithm>

namespace mirvane::desktop {

FlowLayout::FlowLayout(int spacing, int line_spacing, QWidget* parent) : QLayout(parent), line_spacing_(line_spacing) {
  setSpacing(spacing);
  setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
  // The items belong to this class's own vector, so they are deleted here; one removed by takeAt
  // has left the vector and belongs to the caller.
  for (QLayoutItem* item : items_) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.push_back(item); }

int FlowLayout::count() const { return static_cast<int>(items_.size()); }

QLayoutItem* FlowLayout::itemAt(int index) const {
  return index >= 0 && index < count() ? items_[static_cast<size_t>(index)] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem* item = items_[static_cast<size_t>(index)];
  items_.erase(items_.begin() + index);
  return item;
}

Qt::Orientations FlowLayout::expandingDirections() const { return {}; }

// The zero height does no harm, since place() reads just the area's left, top and width.
int FlowLayout::heightForWidth(int width) const { return place(QRect(0, 0, width, 0), false); }

QSize FlowLayout::sizeHint() const {
  // Everything on one line.
  int width = 0;
  int height = 0;
  int shown = 0;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint();
    // Spacing goes in front of each shown item except the first.
    width += hint.width() + (shown++ ? spacing() : 0);
    height = std::max(height, hint.height());
  }
  const QMargins m = contentsMargins();
  return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

QSize FlowLayout::minimumSize() const {
  QSize size;
  for (QLayoutItem* item : items_)
    if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  place(rect, true);
}

int FlowLayout::place(const QRect& rect, bool apply) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  int x = area.x();
  int y = area.y();
  int line_height = 0;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    // The minimum is applied last, so it wins over a conflicting maximum.
    const QSize hint = item->sizeHint().boundedTo(item->maximumSize()).expandedTo(item->minimumSize());
    // A new line when this one holds something and the item does not fit.
    if (x > area.x() && x + hint.width() > area.right() + 1) {
      // QRect::right() is x + width - 1, hence the + 1 in the test: an item ending exactly at the
      // edge still fits.
      x = area.x();
      y += line_height + line_spacing_;
      line_height = 0;
    }
    // An item wider than the area sits at the start of its line and is narrowed to the area.
    if (apply) item->setGeometry(QRect(QPoint(x, y), QSize(std::min(hint.width(), area.width()), hint.height())));
    x += hint.width() + spacing();
    line_height = std::max(line_height, hint.height());
  }
  const QMargins m = contentsMargins();
  return y + line_height - rect.y() + m.bottom();
}

}  // namespace mirvane::desktop
