/*
 * A strip dragged with the left button that reports positions and leaves the resizing to whoever
 * receives them.
 */
#include "desktop/shell/panel_divider.h"

#include "desktop/shell/frame_colors.h"

#include <QMouseEvent>
#include <QPainter>

namespace mirvane::desktop {

PanelDividerHandle::PanelDividerHandle(const char* id, QWidget* row, QWidget* parent)
    : QWidget(parent), row_(row) {
  setObjectName(id);
  setFixedWidth(5);
  setCursor(Qt::SplitHCursor);
}

void PanelDividerHandle::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  // Measured against the row, because the handle may itself move during the drag and shift its own
  // coordinates.
  Q_EMIT moved(static_cast<float>(row_->mapFromGlobal(event->globalPosition()).x()));
}

void PanelDividerHandle::mouseMoveEvent(QMouseEvent* event) {
  // For a move event button() is NoButton, so the held buttons are tested.
  if (event->buttons() & Qt::LeftButton)
    Q_EMIT moved(static_cast<float>(row_->mapFromGlobal(event->globalPosition()).x()));
}

void PanelDividerHandle::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(QRect(width() / 2, 0, 1, height()), frame_color(this, ThemeSlot::Border, QPalette::Mid));
}

}  // namespace mirvane::desktop
