/*
 * Runs the frame of a window in two independent parts. WindowButtons lays three circles over a
 * drag area, acts on the top-level window when they are clicked, and filters that window's events
 * to follow its state. FrameEdges filters the events of the whole application: frame_edges_at
 * turns a pointer position into edges, which become either a cursor shape or a system resize. The
 * override cursor is shared by the whole application, so show_edges keeps at most one pushed and
 * the destructor takes it back.
 */
#include "desktop/shell/window_frame.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

namespace mirvane::desktop {

Qt::Edges frame_edges_at(QPoint pos, QSize size, int margin) {
  Qt::Edges edges;
  // Without this test a point left of the window, such as x = -1, would count as the left edge.
  if (pos.x() < 0 || pos.y() < 0 || pos.x() >= size.width() || pos.y() >= size.height()) return edges;
  if (pos.x() < margin) edges |= Qt::LeftEdge;
  // At width 1000 and margin 6, x from 994 to 999 is the right edge and 0 to 5 the left. The four
  // tests are independent, so a corner collects two edges.
  if (pos.x() >= size.width() - margin) edges |= Qt::RightEdge;
  if (pos.y() < margin) edges |= Qt::TopEdge;
  if (pos.y() >= size.height() - margin) edges |= Qt::BottomEdge;
  return edges;
}

std::optional<Qt::CursorShape> frame_cursor(Qt::Edges edges) {
  const bool left = edges.testFlag(Qt::LeftEdge), right = edges.testFlag(Qt::RightEdge);
  const bool top = edges.testFlag(Qt::TopEdge), bottom = edges.testFlag(Qt::BottomEdge);
  // Corners come first, because a corner also has a side flag set and would otherwise get a
  // straight arrow.
  if ((left && top) || (right && bottom)) return Qt::SizeFDiagCursor;
  if ((right && top) || (left && bottom)) return Qt::SizeBDiagCursor;
  if (left || right) return Qt::SizeHorCursor;
  if (top || bottom) return Qt::SizeVerCursor;
  return std::nullopt;
}

WindowControlButton::WindowControlButton(const char* id, QColor color, QWidget* parent)
    : QAbstractButton(parent), color_(color) {
  setObjectName(id);
  setFixedSize(12, 12);
  setCursor(Qt::PointingHandCursor);
  // A click on the button leaves the keyboard focus where it was.
  setFocusPolicy(Qt::NoFocus);
}

void WindowControlButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Activity is read only while painting, so a change of activation needs the repaint that
  // update_from_window requests.
  QColor fill = window()->isActiveWindow() ? color_ : palette().color(QPalette::Mid);
  if (hovered_) fill.setAlphaF(0.75f);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawEllipse(rect());
}

void WindowControlButton::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void WindowControlButton::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

WindowButtons::WindowButtons(QWidget* parent) : QWidget(parent) {
  setObjectName("window-buttons");
  setFixedSize(86, 36);
  // Created before the buttons, so it lies beneath them and gets the presses that miss the
  // circles.
  auto* drag = new DragArea(this);
  drag->setObjectName("window-buttons-drag");
  drag->setGeometry(0, 0, 86, 36);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 4, 0, 0);
  row->setSpacing(8);
  close_ = new WindowControlButton("window-close", QColor(0xFF, 0x5F, 0x57), this);
  minimize_ = new WindowControlButton("window-minimize", QColor(0xFE, 0xBC, 0x2E), this);
  maximize_ = new WindowControlButton("window-maximize", QColor(0x28, 0xC8, 0x40), this);
  for (auto* b : {close_, minimize_, maximize_}) row->addWidget(b);
  // Takes the 20 px that remain of 86 after the margin of 14, three 12 px buttons and two gaps of
  // 8.
  row->addStretch(1);
  connect(close_, &QAbstractButton::clicked, this, [this] { window()->close(); });
  connect(minimize_, &QAbstractButton::clicked, this, [this] { window()->showMinimized(); });
  connect(maximize_, &QAbstractButton::clicked, this, [this] { toggle_maximized(window()); });
  // The filter goes to the window found now, so the parent must already be inside its final
  // top-level window.
  window()->installEventFilter(this);
  update_from_window();
}

void WindowButtons::update_from_window() {
  QWidget* w = window();
  const Qt::WindowFlags flags = w->windowFlags();
  minimize_->setVisible(flags.testFlag(Qt::WindowMinimizeButtonHint));
  maximize_->setVisible(flags.testFlag(Qt::WindowMaximizeButtonHint));
  setVisible(!w->isFullScreen());
  raise();
  for (auto* b : {close_, minimize_, maximize_}) b->update();
}

bool WindowButtons::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window() &&
      (event->type() == QEvent::WindowStateChange || event->type() == QEvent::ActivationChange))
    update_from_window();
  return false;
}

FrameEdges::FrameEdges(QWidget* window) : QObject(window), window_(window) {
  qApp->installEventFilter(this);
}

FrameEdges::~FrameEdges() { show_edges({}); }

Qt::Edges FrameEdges::edges_at(QPoint pos) const {
  if (!window_ || window_->isMaximized() || window_->isFullScreen()) return {};
  return frame_edges_at(pos, window_->size());
}

void FrameEdges::show_edges(Qt::Edges edges) {
  const std::optional<Qt::CursorShape> before = frame_cursor(shown_), after = frame_cursor(edges);
  shown_ = edges;
  // Shapes are compared, not edges: going from the left edge to the right keeps the same arrow and
  // leaves the cursor stack alone.
  if (before == after) return;
  if (before) QGuiApplication::restoreOverrideCursor();
  if (after) QGuiApplication::setOverrideCursor(QCursor(*after));
}

bool FrameEdges::eventFilter(QObject* watched, QEvent* event) {
  if (!window_) return false;
  // Every pointer move over the window reaches its native window first,
  // whichever child is under it and whether or not it tracks the mouse.
  if (watched == window_->windowHandle()) {
    if (event->type() == QEvent::MouseMove) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // While a button is held the shape stays as it is, so a drag across an edge does not change
      // it.
      if (mouse->buttons() == Qt::NoButton) show_edges(edges_at(mouse->position().toPoint()));
    } else if (event->type() == QEvent::Leave || event->type() == QEvent::Hide) {
      show_edges({});
    }
    return false;
  }
  if (event->type() != QEvent::MouseButtonPress) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  // Pop-ups and dialogs are windows of their own, so presses in them are left alone.
  if (!widget || widget->window() != window_) return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  if (mouse->button() != Qt::LeftButton) return false;
  // The event's own position is relative to whichever child was pressed, hence the way through
  // global coordinates.
  const Qt::Edges edges = edges_at(window_->mapFromGlobal(mouse->globalPosition().toPoint()));
  if (!edges) return false;
  QWindow* handle = window_->windowHandle();
  // True consumes the press, so the child underneath gets no click; if the system resize does not
  // start, the press goes on to the child.
  return handle && handle->startSystemResize(edges);
}

}  // namespace mirvane::desktop
