/*
 * Implements a frame that reports clicks, double clicks and menu requests through callbacks, and
 * an inline rename field with the keeper that carries it across rebuilds. The frame's mouse
 * handlers share two flags that decide which release counts as a click. Enter, Escape, Tab and
 * outside presses end an edit through one guarded step. A rebuild calls park, then place for the
 * row being renamed, then finish, in that order.
 */
#include "desktop/terminal_workspace/terminal_workspace_widgets.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

namespace mirvane::desktop {

// Taken from the meta-object, so it follows the class name: mirvane::desktop::TerminalClickFrame
// becomes mirvane--desktop--TerminalClickFrame.
QString click_frame_selector() {
  return QString::fromLatin1(TerminalClickFrame::staticMetaObject.className()).replace(QStringLiteral("::"),
                                                                                       QStringLiteral("--"));
}

TerminalClickFrame::TerminalClickFrame(QWidget* parent) : QFrame(parent) {
  setAttribute(Qt::WA_Hover);
  setAttribute(Qt::WA_StyledBackground);
  setCursor(Qt::PointingHandCursor);
}

void TerminalClickFrame::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) pressed_ = true;
  e->accept();
}

// Qt delivers a double click as press, release, double click, release. The first release therefore
// calls clicked; the second finds pressed_ false and after_double_ set, and just clears both, so a
// third press and release is a click again.
void TerminalClickFrame::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const bool click = pressed_ && !after_double_ && rect().contains(e->position().toPoint());
  pressed_ = false;
  after_double_ = false;
  if (click && clicked) clicked();
}

void TerminalClickFrame::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  after_double_ = true;
  if (double_clicked) double_clicked();
}

void TerminalClickFrame::contextMenuEvent(QContextMenuEvent* e) {
  if (menu) menu(e->globalPos());
  e->accept();
}

RenameInput::RenameInput(const QString& text, std::function<void(QString)> edited,
                         std::function<void(bool)> done, QWidget* parent)
    : QLineEdit(text, parent), done_(std::move(done)) {
  connect(this, &QLineEdit::textEdited, this, [edited = std::move(edited)](const QString& t) { edited(t); });
  connect(this, &QLineEdit::returnPressed, this, [this] { finish(true); });
  // Watches the whole application, since a press on a widget that takes no focus would cause no
  // focus-out here.
  qApp->installEventFilter(this);
}

RenameInput::~RenameInput() { qApp->removeEventFilter(this); }

void RenameInput::finish(bool commit) {
  if (finished_) return;
  // Set before done_ runs, so an end triggered from inside it, or a second queued one, returns at
  // the check above.
  finished_ = true;
  qApp->removeEventFilter(this);
  done_(commit);
}

void RenameInput::finish_later() {
  QTimer::singleShot(0, this, [this] { finish(true); });
}

void RenameInput::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    e->accept();
    finish(false);
    return;
  }
  QLineEdit::keyPressEvent(e);
}

void RenameInput::focusOutEvent(QFocusEvent* e) {
  QLineEdit::focusOutEvent(e);
  // Tab or a click on another control; a rebuild that parks the field, a
  // menu or another window taking the focus leave the edit open.
  const Qt::FocusReason r = e->reason();
  if (r == Qt::MouseFocusReason || r == Qt::TabFocusReason || r == Qt::BacktabFocusReason) finish_later();
}

bool RenameInput::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress && isVisible() && !finished_) {
    auto* target = qobject_cast<QWidget*>(watched);
    // A press on a widget of this window outside the field.
    if (target && target != this && !isAncestorOf(target) && target->window() == window()) finish_later();
  }
  return QLineEdit::eventFilter(watched, event);
}

void RenameInput::mousePressEvent(QMouseEvent* e) {
  QLineEdit::mousePressEvent(e);
  e->accept();  // never reaches the tab or row under it
}

void RenameKeeper::park() {
  placed_ = false;
  if (!input_) return;
  // Read before hide(), which takes the focus away.
  had_focus_ = input_->hasFocus();
  input_->hide();
  // The owner becomes the parent so that deleting the old rows does not delete the field.
  input_->setParent(owner_);
}

RenameInput* RenameKeeper::place(const std::string& key, const QString& text, std::function<void(QString)> edited,
                                 std::function<void(bool)> done, QWidget* parent) {
  placed_ = true;
  // The kept field goes on with its own text and callbacks; the ones passed in are ignored.
  if (input_ && key_ == key) {
    input_->setParent(parent);
    // setParent() hides a widget, so it has to be shown again.
    input_->show();
    if (had_focus_) input_->setFocus(Qt::OtherFocusReason);
    return input_;
  }
  if (input_) input_->deleteLater();
  key_ = key;
  input_ = new RenameInput(text, std::move(edited), std::move(done), parent);
  QPointer<RenameInput> guard(input_);
  QTimer::singleShot(0, input_, [guard] {
    if (guard) guard->setFocus(Qt::OtherFocusReason);
  });
  return input_;
}

void RenameKeeper::finish() {
  if (placed_ || !input_) return;
  input_->deleteLater();
  input_ = nullptr;
}

}  // namespace mirvane::desktop
