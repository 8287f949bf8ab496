// The accessible face of a button a widget paints itself (no widget of its
// own): a leaf child of its owner's interface, in the owner's window, with
// a press action. A subclass says whether the button is still there, its
// texts, rectangle and state, and what a press does. Made, registered and
// deleted by the owner's code (QAccessible::registerAccessibleInterface);
// GUI thread only.
#pragma once

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QPointer>
#include <QWidget>

namespace mirvane::desktop {

class PaintedButtonAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  explicit PaintedButtonAccessible(QWidget* owner) : owner_(owner) {}

  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return owner_ ? owner_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override {
    return owner_ ? QAccessible::queryAccessibleInterface(owner_.data()) : nullptr;
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessible::Role role() const override { return QAccessible::Button; }
  void setText(QAccessible::Text, const QString&) override {}
  void* interface_cast(QAccessible::InterfaceType t) override {
    return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
  }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    if (name == pressAction() && isValid()) press();
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 protected:
  // Runs only while isValid().
  virtual void press() = 0;
  // Null once the owner is gone.
  QWidget* owner() const { return owner_.data(); }

 private:
  QPointer<QWidget> owner_;
};

}  // namespace mirvane::desktop
