// The browser surface of a context on another device showing that device's
// headless browser: the toggle opens the browser service (here the service
// of this computer, a real host with a real headless Chromium, in place of
// the road to a device), the page's pictures are painted, clicks, keys and
// a new size reach the page, its address and title come back to the bar and
// the tab, the history buttons drive it, and the end of the session or a
// device out of reach shows a notice.
#include "desktop/surfaces/web/browser_surface.h"

#include "core/links/browser_host/headless_browser.h"
#include "desktop/surfaces/surface_host.h"
#include "desktop/surfaces/web/remote_browser_view.h"
#include "desktop/theme/theme_build.h"
#include "desktop/webview/web_view_testing.h"
#include "chromium_lock.h"
#include "shots.h"
#include "stub_http.h"

#include <QLineEdit>
#include <QToolButton>

#include <atomic>
#include <string>

namespace mirvane::desktop {
namespace {

namespace asio = boost::asio;

class RemoteBrowserTest : public WebViewFixture {
 protected:
  void drop_views() override { surface_.reset(); }

  BrowserSurface& open(RemoteConnect connect, PageForward forward = nullptr) {
    theme_ = build_theme("system", false, Typography{});
    SurfaceContext context;
    context.device = "box";
    BrowserDeps deps;
    deps.remote = std::move(connect);
    deps.forward = std::move(forward);
    deps.host_events = [this](const SurfaceRequest& r) {
      if (std::holds_alternative<TabNameChangedRequest>(r)) ++renamed_;
    };
    surface_ = std::make_unique<BrowserSurface>(context, std::move(deps), kit_, theme_);
    QWidget* w = surface_->widget();
    w->setParent(window_.get());
    w->resize(window_->size());
    w->show();
    return *surface_;
  }

  QLineEdit* address() const { return surface_->widget()->findChild<QLineEdit*>("browser-address"); }
  QToolButton* button(const char* name) const { return surface_->widget()->findChild<QToolButton*>(name); }

  void type_address(const QString& text) {
    QLineEdit* bar = address();
    QTest::mouseClick(bar, Qt::LeftButton);
    bar->selectAll();
    QTest::keyClick(bar, Qt::Key_Backspace);
    QTest::keyClicks(bar, text);
    QTest::keyClick(bar, Qt::Key_Return);
  }

  bool remote_shows(const std::function<bool(const RemoteBrowserView&)>& what) {
    return QTest::qWaitFor([&] { return surface_->remote_view() && what(*surface_->remote_view()); }, 60000);
  }

  KitContext kit_;
  BuiltTheme theme_;
  std::unique_ptr<BrowserSurface> surface_;
  int renamed_ = 0;
};

bool near(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 && std::abs(a.blue() - b.blue()) < 24;
}

TEST_F(RemoteBrowserTest, TheDevicesBrowserShowsThePageAndTakesTheUsersInput) {
  mirvane::testing::ChromiumLock chromium;
  mirvane::testing::TempHome home;
  // Keys and a new size show in the address (a same-page navigation the
  // host reports); a click anywhere opens the next page.
  const std::string first =
      "<title>Before</title><body style=\"margin:0;background:#00aa88\" "
      "onkeydown=\"location.hash='key-'+event.key+'-'+event.keyCode\" onclick=\"location.href='/clicked'\">"
      "<h1 style=\"margin:0;padding:24px;font:32px sans-serif;color:#fff\">Served on the device</h1>"
      "<script>onresize=()=>{location.hash='w'+innerWidth+'x'+innerHeight}</script>";
  mirvane::testing::StubHttp site({{"/", {200, first, {{"Content-Type", "text/html"}}}},
                                   {"/clicked", {200, "<title>Clicked</title><p>clicked</p>", {{"Content-Type", "text/html"}}}}});
  std::atomic<int> asked{0};
  std::string asked_for;
  // This computer's own browser service stands for the device's.
  RemoteConnect connect = [&](std::string device) -> asio::awaitable<base::Result<core::ServiceLink>> {
    asked_for = device;
    ++asked;
    co_return co_await core::local_service_connect("mirvane.browser", std::nullopt);
  };
  BrowserSurface& s = open(connect);
  ASSERT_TRUE(exposed(s.widget()));
  QToolButton* toggle = button("browser-remote");
  ASSERT_TRUE(toggle->isVisible());
  QTest::mouseClick(toggle, Qt::LeftButton);
  ASSERT_TRUE(toggle->isChecked());
  EXPECT_EQ(s.notice(), "Connecting to the device's browser…");
  ASSERT_TRUE(QTest::qWaitFor([&] { return asked == 1; }, 60000));
  EXPECT_EQ(asked_for, "box");

  const std::string url = site.url() + "/";
  type_address(QString::fromStdString(url));
  ASSERT_TRUE(remote_shows([](const RemoteBrowserView& v) { return v.title() == "Before"; })) << s.notice().value_or("");
  EXPECT_EQ(s.remote_view()->url(), url);
  EXPECT_EQ(address()->text().toStdString(), url);
  EXPECT_EQ(s.tab_name(), std::optional<std::string>("Before"));
  EXPECT_EQ(s.page_url(), std::optional<std::string>(url));
  EXPECT_GT(renamed_, 0);

  // The page's picture fills the view.
  RemoteBrowserView* view = s.remote_view();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const QImage shown = view->grab().toImage();
        return near(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(0x00, 0xaa, 0x88)) &&
               near(shown.pixelColor(4, 4), QColor(0x00, 0xaa, 0x88));
      },
      60000));
  mirvane::testing::save_shot(view, "remote-browser");

  // A key typed into the view reaches the page with its key and code.
  view->setFocus();
  QTest::keyClick(view, Qt::Key_A);
  ASSERT_TRUE(remote_shows([&](const RemoteBrowserView& v) { return v.url() == url + "#key-a-65"; }))
      << s.remote_view()->url();
  EXPECT_EQ(address()->text().toStdString(), url + "#key-a-65");

  // The page follows the view's size.
  window_->resize(820, 560);
  s.widget()->resize(window_->size());
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->width() > 700; }, 10000));
  const RemoteViewport wanted = remote_viewport(view->width(), view->height(), view->devicePixelRatioF());
  const std::string sized = url + "#w" + std::to_string(wanted.width) + "x" + std::to_string(wanted.height);
  ASSERT_TRUE(remote_shows([&](const RemoteBrowserView& v) { return v.url() == sized; })) << s.remote_view()->url();

  // A click opens the next page; back and forward go through its history.
  QTest::mouseClick(view, Qt::LeftButton, {}, view->rect().center());
  ASSERT_TRUE(remote_shows([](const RemoteBrowserView& v) { return v.title() == "Clicked"; })) << s.remote_view()->url();
  EXPECT_EQ(s.tab_name(), std::optional<std::string>("Clicked"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return button("browser-back")->isEnabled(); }, 60000));
  EXPECT_FALSE(button("browser-forward")->isEnabled());
  QTest::mouseClick(button("browser-back"), Qt::LeftButton);
  ASSERT_TRUE(remote_shows([](const RemoteBrowserView& v) { return v.title() == "Before"; }));
  ASSERT_TRUE(QTest::qWaitFor([&] { return button("browser-forward")->isEnabled(); }, 60000));
  QTest::mouseClick(button("browser-forward"), Qt::LeftButton);
  ASSERT_TRUE(remote_shows([](const RemoteBrowserView& v) { return v.title() == "Clicked"; }));

  // The page's browser going away ends the session.
  core::end_headless_browser();
  ASSERT_TRUE(QTest::qWaitFor([&] { return s.notice().has_value(); }, 60000));
  EXPECT_EQ(s.notice(), "The device's browser session ended");
  EXPECT_FALSE(button("browser-reload")->isEnabled());
}

TEST_F(RemoteBrowserTest, APageShownThroughTheTunnelOpensOnTheDeviceAtItsOwnAddress) {
  mirvane::testing::ChromiumLock chromium;
  mirvane::testing::TempHome home;
  mirvane::testing::StubHttp site(
      {{"/app", {200, "<title>Dev server</title><p>dev</p>", {{"Content-Type", "text/html"}}}}});
  const std::string on_device = site.url() + "/app";
  // The tunnel's local listener stands at another origin than the page.
  const std::string here = "http://localhost:" + site.url().substr(std::string("http://127.0.0.1:").size()) + "/app";
  std::vector<std::string> forwarded;
  PageForward forward = [&](const std::string&, const std::string& url,
                            std::function<void(base::Result<std::string>)> done) {
    forwarded.push_back(url);
    done(here);
  };
  RemoteConnect connect = [](std::string) -> asio::awaitable<base::Result<core::ServiceLink>> {
    co_return co_await core::local_service_connect("mirvane.browser", std::nullopt);
  };
  BrowserSurface& s = open(connect, forward);
  ASSERT_TRUE(exposed(s.widget()));
  type_address(QString::fromStdString(on_device));
  ASSERT_EQ(forwarded, std::vector<std::string>{on_device});
  ASSERT_TRUE(QTest::qWaitFor([&] { return s.tab_name() == std::optional<std::string>("Dev server"); }, 60000));
  EXPECT_EQ(address()->text().toStdString(), here);

  QTest::mouseClick(button("browser-remote"), Qt::LeftButton);
  ASSERT_TRUE(remote_shows([](const RemoteBrowserView& v) { return v.title() == "Dev server"; }))
      << s.notice().value_or("");
  EXPECT_EQ(s.remote_view()->url(), on_device);
  EXPECT_EQ(address()->text().toStdString(), on_device);

  // Leaving the device's browser shows the local page again.
  QTest::mouseClick(button("browser-remote"), Qt::LeftButton);
  EXPECT_FALSE(s.remote_view());
  EXPECT_EQ(s.page_url(), std::optional<std::string>(here));
  EXPECT_EQ(address()->text().toStdString(), here);
  core::end_headless_browser();
}

TEST_F(RemoteBrowserTest, ADeviceOutOfReachShowsWhy) {
  RemoteConnect connect = [](std::string) -> asio::awaitable<base::Result<core::ServiceLink>> {
    co_return base::Error("that device is no longer connected to this one");
  };
  BrowserSurface& s = open(connect);
  QTest::mouseClick(button("browser-remote"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return s.notice() != std::optional<std::string>("Connecting to the device's browser…"); }, 60000));
  EXPECT_EQ(s.notice(), "Could not reach the device's browser\nthat device is no longer connected to this one");
  // Leaving the device's browser goes back to the surface's own notice.
  QTest::mouseClick(button("browser-remote"), Qt::LeftButton);
  EXPECT_EQ(s.notice(), "Enter a URL above, e.g. localhost:3000");
  EXPECT_FALSE(s.remote_view());
}

TEST_F(RemoteBrowserTest, OnlyAContextOnAnotherDeviceOffersTheDevicesBrowser) {
  theme_ = build_theme("system", false, Typography{});
  BrowserDeps deps;
  deps.remote = remote_browser_connect();
  surface_ = std::make_unique<BrowserSurface>(SurfaceContext{}, std::move(deps), kit_, theme_);
  QWidget* w = surface_->widget();
  w->setParent(window_.get());
  w->show();
  EXPECT_FALSE(button("browser-remote")->isVisible());
  SurfaceContext there;
  there.device = "box";
  surface_->set_context(there);
  EXPECT_TRUE(button("browser-remote")->isVisible());
  // A server reached over SSH runs no browser service.
  SurfaceContext ssh;
  ssh.device = "ssh:box";
  surface_->set_context(ssh);
  EXPECT_FALSE(button("browser-remote")->isVisible());
}

}  // namespace
}  // namespace mirvane::desktop
