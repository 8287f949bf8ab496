#include "desktop/webview/web_view.h"

#include "base/files.h"
#include "desktop/webview/web_page.h"
#include "temp_home.h"
#include "xvfb.h"

#include <QApplication>
#include <QWebEngineView>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;

// A real X display and a QApplication on it, drawing in software. Chromium's
// sandbox cannot run as root, so the tests (never the product) may turn it
// off. Qt WebEngine starts once per process: one test per process (as ctest
// runs them).
class WebViewTest : public ::testing::Test {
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
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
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

  fs::path write(const std::string& name, const std::string& text) {
    const fs::path p = dir_.path() / name;
    EXPECT_TRUE(base::write_file_atomic(p, text).ok());
    return p;
  }

  // Opens `page` and waits until it has loaded.
  void open(const fs::path& page) {
    auto made = WebView::create(window_.get(), "file://" + page.string(),
                                [this](const std::string& t) { texts_.push_back(t); });
    ASSERT_TRUE(made.ok()) << made.error().full();
    view_ = std::move(made).value();
    view_->resize(640, 480);
    view_->show();
    bool loaded = false;
    auto c = QObject::connect(view_->engine_view(), &QWebEngineView::loadFinished, [&](bool ok) { loaded = ok; });
    const bool done = QTest::qWaitFor([&] { return loaded; }, 60000);
    QObject::disconnect(c);
    ASSERT_TRUE(done);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }

  // The page's value of `expr` as text, once it is not empty.
  QString eval(const QString& expr) {
    QString result;
    bool done = false;
    view_->engine_view()->page()->runJavaScript(expr, [&](const QVariant& v) {
      result = v.toString();
      done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 60000));
    return result;
  }

  void click(QPoint at) {
    QWidget* target = view_->engine_view()->focusProxy();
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
  std::unique_ptr<WebView> view_;
  std::vector<std::string> texts_;
};

// A page whose button posts on click and which also posts on its own at
// load and from a timer.
constexpr char kPostingPage[] = R"html(<!doctype html><html><body style="margin:0">
<button id="go" style="position:fixed;left:0;top:0;width:300px;height:200px"
 onclick="window.ipc.postMessage('clicked')">Go</button>
<script>
window.ipc.postMessage('at load');
setTimeout(function(){ window.ipc.postMessage('from a timer'); document.title = 'timer ran'; }, 50);
</script></body></html>)html";

TEST_F(WebViewTest, OnlyTextsPostedRightAfterAClickArrive) {
  open(write("page.html", kPostingPage));
  ASSERT_TRUE(QTest::qWaitFor([&] { return eval("document.title") == "timer ran"; }, 60000));
  // The channel is not in the page's world.
  EXPECT_EQ(eval("typeof qt === 'undefined' ? 'none' : typeof qt.webChannelTransport"), "none");
  click(QPoint(100, 100));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !texts_.empty(); }, 60000));
  QTest::qWait(300);
  EXPECT_EQ(texts_, std::vector<std::string>{"clicked"});
}

TEST_F(WebViewTest, APageReadsNoOtherLocalFileAndStaysPut) {
  const fs::path secret = write("secret.txt", "top secret");
  const fs::path other = write("other.html", "<!doctype html><title>other</title>");
  std::string page = R"js(<!doctype html><html><body><script>
var out = [];
fetch('SECRET').then(function(r){ return r.text(); })
  .then(function(t){ out.push('fetch read ' + t); }, function(){ out.push('fetch refused'); });
var x = new XMLHttpRequest();
try { x.open('GET', 'SECRET', false); x.send(); out.push('xhr read ' + x.responseText); }
catch (e) { out.push('xhr refused'); }
out.push(window.open('https://example.invalid/') === null ? 'no window' : 'window opened');
</script></body></html>)js";
  for (auto at = page.find("SECRET"); at != std::string::npos; at = page.find("SECRET"))
    page.replace(at, 6, "file://" + secret.string());
  const fs::path me = write("page.html", page);
  open(me);
  ASSERT_TRUE(QTest::qWaitFor([&] { return eval("out.length").toInt() == 3; }, 60000));
  const QString out = eval("out.sort().join('|')");
  EXPECT_EQ(out, "fetch refused|no window|xhr refused");

  // Leaving for another page, even a local one beside it, is refused.
  eval("location.href = 'file://" + QString::fromStdString(other.string()) + "'; 'ok'");
  QTest::qWait(500);
  EXPECT_EQ(eval("location.pathname"), QString::fromStdString(me.string()));
  EXPECT_EQ(view_->engine_view()->url().toLocalFile(), QString::fromStdString(me.string()));

  // The view itself may be pointed elsewhere.
  ASSERT_TRUE(view_->load("file://" + other.string()).ok());
  ASSERT_TRUE(QTest::qWaitFor([&] { return eval("document.title") == "other"; }, 60000));
  EXPECT_FALSE(view_->load("javascript:alert(1)").ok());
}

}  // namespace
}  // namespace mirvane::desktop
