/*
 * Turns mouse events on registered source widgets into one drag at a time. While idle, eventFilter
 * watches the sources and remembers a left press until the pointer has moved far enough. While
 * active_ is set, it filters the whole application and routes moves to move_to, a left release to
 * finish and Escape to cancel. Both endings go through end_drag, which undoes the filter and grabs
 * that start set up. Sources and targets are held by QPointer, so their widgets may be destroyed
 * without being unregistered.
 */
#include "desktop/terminal_workspace/terminal_drag.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QWidget>

#include <algorithm>

namespace mirvane::desktop {

namespace {

// The chip that follows the pointer: a tab, a page or a pane.
QString preview_style(DragKind kind) {
  switch (kind) {
    case DragKind::tab:
      return "QLabel { min-height: 28px; max-height: 28px; max-width: 210px; padding: 0 10px; border-radius: 8px;"
             " background: palette(base); border: 1px solid palette(highlight); font-weight: 500; }";
    case DragKind::page:
      return "QLabel { min-height: 32px; max-height: 32px; max-width: 220px; padding: 0 12px; border-radius: 10px;"
             " background: palette(window); border: 1px solid palette(highlight); font-weight: 500; }";
    default:
      return "QLabel { min-height: 36px; max-height: 36px; min-width: 250px; max-width: 250px; padding: 0 12px;"
             " border-radius: 10px; background: palette(base); border: 1px solid palette(highlight); }";
  }
}

}  // namespace

TerminalDrag::TerminalDrag(QWidget* root) : QObject(root), root_(root) {}

TerminalDrag::~TerminalDrag() {
  if (active_) qApp->removeEventFilter(this);
}

// Drops entries whose widget is gone. Running it on each registration keeps the lists from growing
// when a view rebuilds its rows and registers them again. It can move the remaining entries, so a
// Target pointer taken earlier may no longer fit.
void TerminalDrag::prune() {
  std::erase_if(sources_, [](const Source& s) { return !s.widget; });
  std::erase_if(targets_, [](const Target& t) { return !t.widget; });
}

// If a widget is registered twice, the first `make` stays in use, because the lookup in
// eventFilter stops at the first match.
void TerminalDrag::add_source(QWidget* source, Make make) {
  prune();
  source->installEventFilter(this);
  sources_.push_back(Source{source, std::move(make)});
}

void TerminalDrag::add_target(QWidget* target, DragKind kind, Drop drop, Hover hover) {
  prune();
  targets_.push_back(Target{target, kind, std::move(drop), std::move(hover)});
}

bool TerminalDrag::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (active_) {
    switch (type) {
      case QEvent::MouseMove:
      case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        const QPointF at = root_->mapFromGlobal(e->globalPosition());
        if (type == QEvent::MouseMove) move_to(at);
        else if (e->button() == Qt::LeftButton) finish(at);
        // Consumed even for other buttons, so no widget reacts to the mouse in the middle of a
        // drag.
        return true;
      }
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
        return true;
      case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) cancel();
        return true;
      default:
        return false;
    }
  }
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget) return false;
  if (type == QEvent::MouseButtonPress) {
    auto* e = static_cast<QMouseEvent*>(event);
    if (e->button() == Qt::LeftButton) {
      pressed_on_ = widget;
      pressed_at_ = root_->mapFromGlobal(e->globalPosition());
    }
    // The press is passed on, so a source still gets its ordinary clicks.
    return false;
  }
  if (type == QEvent::MouseButtonRelease) {
    pressed_on_ = nullptr;
    return false;
  }
  if (type != QEvent::MouseMove || pressed_on_ != widget) return false;
  auto* e = static_cast<QMouseEvent*>(event);
  if (!(e->buttons() & Qt::LeftButton)) return false;
  const QPointF at = root_->mapFromGlobal(e->globalPosition());
  // The distance is the sum of both axes: 6 right and 5 down counts as 11.
  if ((at - pressed_at_).manhattanLength() < QApplication::startDragDistance()) return false;
  auto it = std::find_if(sources_.begin(), sources_.end(), [&](const Source& s) { return s.widget == widget; });
  // Cleared before the source is asked, so each press gets one try: if `make` gives nothing,
  // further movement does not ask again.
  pressed_on_ = nullptr;
  if (it == sources_.end()) return false;
  std::optional<DragPayload> payload = it->make(pressed_at_);
  if (!payload) return false;
  start(std::move(*payload), at);
  return true;
}

// active_ is set before the callback, which gets it by reference and may change it; the kind and
// the preview text are read afterwards. The closing move_to places the preview and marks the first
// target without waiting for another mouse event.
void TerminalDrag::start(DragPayload payload, QPointF at) {
  active_ = std::move(payload);
  if (started_) started_(*active_, pressed_at_);
  qApp->installEventFilter(this);
  root_->grabMouse();
  root_->grabKeyboard();
  const DragKind kind = active_->kind;
  if (kind == DragKind::tab || kind == DragKind::page || kind == DragKind::pane) {
    if (!preview_) {
      preview_ = new QLabel(root_);
      preview_->setObjectName("terminal-drag-preview");
      // Without this, childAt in target_at could find the preview instead of the widget below it.
      preview_->setAttribute(Qt::WA_TransparentForMouseEvents);
      preview_->setTextFormat(Qt::PlainText);
    }
    preview_->setStyleSheet(preview_style(kind));
    const QString text = active_->detail.isEmpty() ? active_->title : active_->title + "   " + active_->detail;
    preview_->setText(preview_->fontMetrics().elidedText(text, Qt::ElideRight, kind == DragKind::pane ? 226 : 190));
    preview_->adjustSize();
    preview_->show();
    preview_->raise();
  }
  move_to(at);
}

void TerminalDrag::move_to(QPointF at) {
  if (!active_) return;
  if (preview_ && preview_->isVisible()) {
    preview_->move(at.toPoint() + QPoint(12, 12));
    preview_->raise();
  }
  // A listener may end the drag, which resets active_. The copy stays valid for the remaining
  // listeners, and target_at then returns null.
  const DragPayload payload = *active_;
  for (const auto& [kind, move] : moves_)
    if (kind == payload.kind) move(payload, at);
  set_hovered(target_at(at));
}

// Climbs from the innermost widget under the pointer to the first ancestor that takes the dragged
// kind, so nested targets of different kinds can share a spot. The result points into targets_ and
// is valid only until that list changes.
TerminalDrag::Target* TerminalDrag::target_at(QPointF at) {
  if (!active_) return nullptr;
  prune();
  // Targets may lie outside the root (the page list embedded in the
  // window's sidebar): the widget under the pointer is the window's.
  QWidget* window = root_->window();
  const QPoint in_window = window->mapFromGlobal(root_->mapToGlobal(at.toPoint()));
  for (QWidget* w = window->childAt(in_window); w && w != window; w = w->parentWidget())
    for (Target& t : targets_)
      if (t.widget == w && t.kind == active_->kind && w->isVisible()) return &t;
  return nullptr;
}

// Hover callbacks run only when the widget changes, the old one's before the new one's. Null
// clears the mark.
void TerminalDrag::set_hovered(Target* t) {
  QWidget* now = t ? t->widget.data() : nullptr;
  if (now == hovered_) return;
  prune();
  for (Target& old : targets_)
    if (old.widget == hovered_ && old.hover) old.hover(false);
  hovered_ = now;
  if (t && t->hover) t->hover(true);
}

// The target is looked up first, since target_at finds nothing once end_drag has reset active_.
// The callback and payload are copied because the drop may rebuild widgets and change targets_.
// The drop therefore runs with dragging() already false, and ended_ comes last.
void TerminalDrag::finish(QPointF at) {
  Target* t = target_at(at);
  Drop drop = t ? t->drop : Drop{};
  const DragPayload payload = *active_;
  end_drag();
  if (drop) drop(payload);
  if (ended_) ended_();
}

void TerminalDrag::cancel() {
  if (!active_) return;
  end_drag();
  if (ended_) ended_();
}

// active_ goes first, so a hover callback run from here sees no drag, and a call to cancel() from
// it returns at once.
void TerminalDrag::end_drag() {
  active_.reset();
  qApp->removeEventFilter(this);
  root_->releaseMouse();
  root_->releaseKeyboard();
  if (preview_) preview_->hide();
  set_hovered(nullptr);
}

}  // namespace mirvane::desktop
