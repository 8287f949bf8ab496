// Test support: a QApplication for widget tests that need no X display
// (Qt's offscreen platform), and waiting on the UI thread while its events
// run. One application per process: ctest runs each test case in a
// process of its own.
#pragma once

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <chrono>
#include <memory>
#include <string>

namespace mirvane::testing {

inline std::unique_ptr<QApplication> offscreen_app() {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // QApplication keeps argc and argv for its life.
  static int argc = 1;
  static char name[] = "mirvane-test";
  static char* argv[] = {name, nullptr};
  argc = 1;
  return std::make_unique<QApplication>(argc, argv);
}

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
