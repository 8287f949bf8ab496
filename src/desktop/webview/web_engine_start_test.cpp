// The web engine starts as the user's machine lets it, or says why it
// cannot, and never takes the window down with it: with GL turned off in
// the X platform (a common cure for broken GL drivers) the pages draw in
// software; run as root, where Chromium's sandbox cannot run, a view is
// refused with the reason unless the user turned the sandbox off.
#include "desktop/webview/web_view.h"

#include "base/files.h"
#include "temp_home.h"
#include "xvfb.h"

#include <QApplication>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;

// A display and an application with only what a user's environment would
// set: no software-drawing switches of the tests' own. Qt WebEngine starts
// once per process, so each test sets its variables before anything loads.
class WebEngineStart : public ::testing::Test {
 protected:
  void start(bool sandbox_off) {
    ASSERT_TRUE(x_.ok()) << x_.error();
    ::setenv("DISPLAY", x_.display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("QT_XCB_GL_INTEGRATION", "none", 1);
    ::unsetenv("QT_QUICK_BACKEND");
    ::unsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (sandbox_off) {
      ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    } else {
      ::unsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    }
    app_ = std::make_unique<QApplication>(argc_, argv_);
    window_ = std::make_unique<QWidget>();
    window_->resize(640, 480);
    window_->show();
  }
  void TearDown() override {
    view_.reset();
    window_.reset();
    app_.reset();
  }

  base::Result<std::unique_ptr<WebView>> open(const std::string& html) {
    const fs::path page = dir_.path() / "page.html";
    EXPECT_TRUE(base::write_file_atomic(page, html).ok());
    return WebView::create(window_.get(), "file://" + page.string(), [](const std::string&) {});
  }

  QString eval(QWebEngineView* view, const QString& expr) {
    QString result;
    bool done = false;
    view->page()->runJavaScript(expr, [&](const QVariant& v) {
      result = v.toString();
      done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 60000));
    return result;
  }

  testing::Xvfb x_;
  testing::TempDir dir_;
  int argc_ = 1;
  char name_[8] = "mirvane";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
  std::unique_ptr<QWidget> window_;
  std::unique_ptr<WebView> view_;
};

TEST_F(WebEngineStart, WithGlOffAPageDrawsInSoftware) {
  // As root the sandbox is the user's to turn off (the next test).
  ASSERT_NO_FATAL_FAILURE(start(::geteuid() == 0));
  auto made = open("<!doctype html><title>drawn</title><p>text</p>");
  ASSERT_TRUE(made.ok()) << made.error().full();
  view_ = std::move(made).value();
  view_->resize(640, 480);
  view_->show();
  auto* engine = view_->findChild<QWebEngineView*>("web-view");
  ASSERT_NE(engine, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return eval(engine, "document.title") == "drawn"; }, 60000));
}

TEST_F(WebEngineStart, AsRootWithoutItsSandboxAViewIsRefusedWithTheReason) {
  if (::geteuid() != 0) GTEST_SKIP() << "Chromium's sandbox runs for other users";
  ASSERT_NO_FATAL_FAILURE(start(false));
  auto made = open("<!doctype html><title>drawn</title>");
  ASSERT_FALSE(made.ok());
  EXPECT_NE(made.error().full().find("sandbox"), std::string::npos) << made.error().full();
}

}  // namespace
}  // namespace mirvane::desktop
