/*
 * Shows the menu bar when Alt is pressed and released alone, and hides it after its menus close.
 * An application-wide event filter arms on the press and reveals on the release; another key or a
 * mouse press in between disarms it. Revealing hooks each menu's closing, which leads to the
 * hiding check.
 */
#include "desktop/shell/menu_reveal.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

namespace mirvane::desktop {

MenuReveal::MenuReveal(QMainWindow* window) : QObject(window), window_(window) {
  qApp->installEventFilter(this);
}

bool MenuReveal::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::MouseButtonPress) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  // The filter sees the whole application's events, so those of other windows and of non-widgets
  // are passed over.
  if (!window_ || !widget || widget->window() != window_) return false;
  if (type == QEvent::MouseButtonPress) {
    armed_ = false;
    return false;
  }
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->isAutoRepeat()) return false;
  // Alt's own modifier bit is masked out; Ctrl held with Alt still disqualifies it.
  const bool alt = key->key() == Qt::Key_Alt && (key->modifiers() & ~Qt::AltModifier) == Qt::NoModifier;
  if (type == QEvent::KeyPress) {
    // Alt with another key is a shortcut, not a request for the menu.
    armed_ = alt;
    return false;
  }
  if (!alt || !armed_) return false;
  armed_ = false;
  reveal();
  return true;
}

void MenuReveal::reveal() {
  QMenuBar* bar = window_->menuBar();
  if (!bar || bar->actions().isEmpty()) return;
  // Without this, each reveal would connect the same menus once more.
  for (auto& c : watching_) disconnect(c);
  watching_.clear();
  for (QAction* action : bar->actions())
    if (QMenu* menu = action->menu())
      watching_.push_back(connect(menu, &QMenu::aboutToHide, this, [this] { hide_when_closed(); }));
  bar->show();
  bar->setActiveAction(bar->actions().front());
}

void MenuReveal::hide_when_closed() {
  // Moving from one menu to the next closes the first: look once that
  // has settled.
  QPointer<QMainWindow> window = window_;
  // Runs from the event loop, by when the window may be gone, hence the guarded pointer.
  QTimer::singleShot(0, this, [this, window] {
    if (!window) return;
    QMenuBar* bar = window->menuBar();
    if (!bar || bar->activeAction()) return;
    for (QAction* action : bar->actions())
      if (action->menu() && action->menu()->isVisible()) return;
    bar->hide();
  });
}

}  // namespace mirvane::desktop
