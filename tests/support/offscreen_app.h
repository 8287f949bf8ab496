// Test support: a QApplication on Qt's offscreen platform for widget tests
// that need no X server. One per test; Qt allows one at a time.
#pragma once

#include <QApplication>
#include <QWidget>
#include <QtTest/QTest>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

namespace mirvane::testing {

#ifdef MIRVANE_EXE
// A desktop in a test process starts its service from the built program,
// never from the test binary (which would run the whole suite again as its
// "service").
inline const bool kServeExeForTests = [] {
  ::setenv("MIRVANE_TEST_SERVE_EXE", MIRVANE_EXE, 0);
  return true;
}();
#endif

class OffscreenApp {
 public:
  OffscreenApp() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  // Objects whose deletion is still pending (a finished animation of a line
  // edit's clear button) are deleted now: an application that goes drops
  // them, and the next test's application leaves them unreachable.
  ~OffscreenApp() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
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

// Runs the event loop until `done` holds (the limit only bounds a failure).
template <typename F>
bool ui_eventually(F&& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
  return QTest::qWaitFor(std::forward<F>(done), static_cast<int>(limit.count() * 1000));
}

// The visible top-level widget named `name`, or null.
template <typename W = QWidget>
W* visible_window(const std::string& name) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->objectName() == QString::fromStdString(name))
      if (auto* typed = qobject_cast<W*>(w)) return typed;
  return nullptr;
}

}  // namespace mirvane::testing
