// The main window's menu bar stays hidden under the window's own frame; a
// lone press of Alt shows it with its first menu open, until its menus
// close.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <vector>

class QMainWindow;

namespace mirvane::desktop {

class MenuReveal : public QObject {
 public:
  explicit MenuReveal(QMainWindow* window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void reveal();
  void hide_when_closed();

  QPointer<QMainWindow> window_;
  bool armed_ = false;
  std::vector<QMetaObject::Connection> watching_;
};

}  // namespace mirvane::desktop
