// Test support for web view tests: a real X display (Xvfb with a window
// manager) and a QApplication on it, a window, and helpers to wait for a
// page, read its script values and click into it as the user would.
#pragma once

#include "base/files.h"
#include "temp_home.h"
#include "xvfb.h"

#include <QApplication>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QElapsedTimer>
#include <QWindow>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace mirvane::desktop {

namespace fs = std::filesystem;

// A real X display and a QApplication on it, drawing in software. Chromium's
// sandbox cannot run as root, so the tests (never the product) may turn it
// off. Qt WebEngine starts once per process: one test per process (as ctest
// runs them).
class WebViewFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.ok()) << x_.error();
    ::setenv("DISPLAY", x_.display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    // No GL in the X platform: the page draws in software.
    ::setenv("QT_QUICK_BACKEND", "software", 1);
    ::setenv("QT_XCB_GL_INTEGRATION", "none", 1);
    std::string flags = "--disable-gpu";
    if (::geteuid() == 0) flags += " --no-sandbox";
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
    app_ = std::make_unique<QApplication>(argc_, argv_);
    window_ = std::make_unique<QWidget>();
    window_->resize(640, 480);
    window_->show();
  }
  void TearDown() override {
    drop_views();
    window_.reset();
    app_.reset();
  }
  // Views made by the test go before the window and the application.
  virtual void drop_views() {}

  fs::path write(const std::string& name, const std::string& text) {
    const fs::path p = dir_.path() / name;
    EXPECT_TRUE(base::write_file_atomic(p, text).ok());
    return p;
  }

  // Waits until the page in `view` (not the blank one before it) has
  // loaded whole.
  static bool loaded(QWebEngineView* view) {
    return QTest::qWaitFor(
        [&] { return eval(view, "location.href !== 'about:blank' && document.readyState") == "complete"; }, 60000);
  }

  // Waits until `widget`'s window shows on the screen. The window is looked
  // up at every check: a view added to it may make Qt replace the native
  // window, and the new one is mapped afresh.
  // On a loaded machine that new window is at times never shown (no expose
  // event comes, in about one run of three with eight side by side): after
  // ten seconds the window is shown again, which maps it.
  static bool exposed(QWidget* widget) {
    QElapsedTimer waited;
    waited.start();
    bool shown_again = false;
    return QTest::qWaitFor(
        [&] {
          QWindow* w = widget->window()->windowHandle();
          if (w && w->isExposed()) return true;
          if (!shown_again && waited.elapsed() > 10000) {
            widget->window()->hide();
            widget->window()->show();
            shown_again = true;
          }
          return false;
        },
        60000);
  }

  // The page's value of `expr`, as text.
  static QString eval(QWebEngineView* view, const QString& expr) {
    QString result;
    bool done = false;
    view->page()->runJavaScript(expr, [&](const QVariant& v) {
      result = v.toString();
      done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 60000));
    return result;
  }

  // A click as the user makes it: into the widget that takes the page's
  // input.
  static void click(QWebEngineView* view, QPoint at) {
    QWidget* target = view->focusProxy();
    ASSERT_NE(target, nullptr);
    QTest::mouseClick(target, Qt::LeftButton, {}, at);
  }

  testing::Xvfb x_;
  testing::TempDir dir_;
  int argc_ = 1;
  char name_[8] = "mirvane";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
  std::unique_ptr<QWidget> window_;
};

}  // namespace mirvane::desktop
