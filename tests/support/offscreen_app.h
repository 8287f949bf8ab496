// Test support: a QApplication on Qt's offscreen platform for widget tests
// that need no X server. One per test; Qt allows one at a time.
#pragma once

#include <QApplication>
#include <QWidget>
#include <QtTest/QTest>

#include <memory>

namespace mirvane::testing {

class OffscreenApp {
 public:
  OffscreenApp() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  QApplication& app() { return *app_; }

  // Shows `window`, makes it the active window and gives `focus` the focus;
  // false when Qt did not get there.
  static bool focus(QWidget* window, QWidget* focus) {
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window)) return false;
    focus->setFocus(Qt::OtherFocusReason);
    return QTest::qWaitFor([&] { return QApplication::focusWidget() == focus; });
  }

 private:
  int argc_ = 1;
  char name_[8] = "mirvane";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

}  // namespace mirvane::testing
