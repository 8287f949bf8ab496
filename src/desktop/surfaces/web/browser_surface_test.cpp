// The browser surface on a real X display with a real web engine and a
// local web server: typed addresses, the history buttons, refused schemes,
// "Open in local browser", and another device's localhost pages through
// the tunnel.
#include "desktop/surfaces/web/browser_surface.h"

#include "desktop/surfaces/surface_host.h"

#include "desktop/theme/theme_build.h"
#include "desktop/webview/browser_view.h"
#include "desktop/webview/web_view_testing.h"
#include "shots.h"
#include "stub_http.h"

#include <QLineEdit>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace mirvane::desktop {
namespace {

using Done = std::function<void(base::Result<std::string>)>;

class BrowserSurfaceTest : public WebViewFixture {
 protected:
  void drop_views() override { surface_.reset(); }

  BrowserSurface& open(std::optional<std::string> device = std::nullopt) {
    theme_ = build_theme("system", false, Typography{});
    SurfaceContext context;
    context.device = std::move(device);
    BrowserDeps deps;
    deps.open_external = [this](const std::string& url) { opened_.push_back(url); };
    deps.forward = [this](const std::string& device, const std::string& url, Done done) {
      forwards_.emplace_back(device, url);
      pending_.push_back(std::move(done));
    };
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

  // Types `text` into the address bar as the user does, then Enter.
  void type_address(const QString& text) {
    QLineEdit* bar = address();
    QTest::mouseClick(bar, Qt::LeftButton);
    bar->selectAll();
    QTest::keyClick(bar, Qt::Key_Backspace);
    QTest::keyClicks(bar, text);
    QTest::keyClick(bar, Qt::Key_Return);
  }

  QWebEngineView* engine() const {
    return surface_->view() ? surface_->view()->findChild<QWebEngineView*>("browser-web-view") : nullptr;
  }
  bool title_is(const QString& title) {
    return QTest::qWaitFor([&] { return engine() && eval(engine(), "document.title") == title; }, 60000);
  }

  KitContext kit_;
  BuiltTheme theme_;
  std::unique_ptr<BrowserSurface> surface_;
  std::vector<std::string> opened_;
  std::vector<std::pair<std::string, std::string>> forwards_;
  std::vector<Done> pending_;
  int renamed_ = 0;
};

std::string page(const std::string& title, const std::string& body = "") {
  return "<!doctype html><html><head><title>" + title + "</title></head><body style='font-family:sans-serif'>" +
         body + "</body></html>";
}

TEST_F(BrowserSurfaceTest, TypedAddressesAndTheHistoryButtons) {
  testing::StubHttp server({{"/", {200, page("First"), {{"Content-Type", "text/html"}}}},
                            {"/second", {200, page("Second"), {{"Content-Type", "text/html"}}}}});
  BrowserSurface& s = open();
  EXPECT_EQ(s.notice(), "Enter a URL above, e.g. localhost:3000");
  EXPECT_EQ(s.view(), nullptr);
  EXPECT_EQ(address()->placeholderText(), "Search or enter a URL");
  EXPECT_FALSE(button("browser-back")->isEnabled());

  // A bare loopback host opens over http, straight from this computer.
  const QString host = QString::fromStdString(server.url()).mid(7);
  type_address(host + "/");
  ASSERT_TRUE(title_is("First"));
  EXPECT_EQ(s.notice(), std::nullopt);
  EXPECT_TRUE(forwards_.empty());
  // (Typed: Chromium's back button skips pages a script left on its own.)
  type_address(host + "/second");
  ASSERT_TRUE(title_is("Second"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return button("browser-back")->isEnabled(); }, 60000));
  EXPECT_EQ(address()->text().toStdString(), server.url() + "/second");
  QTest::mouseClick(button("browser-back"), Qt::LeftButton);
  ASSERT_TRUE(title_is("First"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return button("browser-forward")->isEnabled(); }, 60000));
  QTest::mouseClick(button("browser-forward"), Qt::LeftButton);
  ASSERT_TRUE(title_is("Second"));
  const auto asked = [&] {
    const auto all = server.requests();
    return std::count(all.begin(), all.end(), "/second");
  };
  const auto before = asked();
  QTest::mouseClick(button("browser-reload"), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return asked() > before; }, 60000));
  ASSERT_TRUE(title_is("Second"));

  // "Open in local browser" hands the page shown to the system's browser.
  QTest::mouseClick(button("browser-open-local"), Qt::LeftButton);
  EXPECT_EQ(opened_, std::vector<std::string>{server.url() + "/second"});

  // Other schemes open nothing, typed or from the page.
  for (const char* refused : {"file:///etc/passwd", "javascript:document.title='x'", "data:text/html,<title>x</title>"}) {
    type_address(refused);
    EXPECT_EQ(address()->text().toStdString(), server.url() + "/second") << refused;
  }
  eval(engine(), "location.href = 'file:///etc/passwd'; 'ok'");
  QTest::qWait(500);
  EXPECT_EQ(eval(engine(), "document.title"), "Second");
  EXPECT_EQ(engine()->url().toString().toStdString(), server.url() + "/second");
}

TEST_F(BrowserSurfaceTest, AnotherDevicesLocalhostOpensThroughTheTunnel) {
  testing::StubHttp server({{"/app", {200, page("Dev server", "<h1>Served on box</h1>"), {{"Content-Type", "text/html"}}}}});
  BrowserSurface& s = open("box");
  type_address("localhost:5173/app");
  ASSERT_EQ(forwards_.size(), 1u);
  EXPECT_EQ(forwards_[0], std::pair(std::string("box"), std::string("http://localhost:5173/app")));
  EXPECT_EQ(s.notice(), "Forwarding remote port…");
  // An answer for an address the user has left changes nothing.
  type_address("localhost:3000");
  ASSERT_EQ(pending_.size(), 2u);
  pending_[0](server.url() + "/app");
  QTest::qWait(300);
  EXPECT_EQ(s.notice(), "Forwarding remote port…");
  pending_[1](base::Error("the device refused"));
  EXPECT_EQ(s.notice(), "Could not forward remote port\nthe device refused");

  type_address("localhost:5173/app");
  ASSERT_EQ(pending_.size(), 3u);
  pending_[2](server.url() + "/app");
  ASSERT_TRUE(title_is("Dev server"));
  EXPECT_EQ(s.notice(), std::nullopt);
  window_->resize(900, 560);
  surface_->widget()->resize(window_->size());
  QTest::qWait(300);
  testing::save_shot(surface_->widget(), "browser-surface");
}

// The tab is named by the page's title, or by its host and port while the
// page has none, and the host hears of each new name.
TEST_F(BrowserSurfaceTest, TheTabIsNamedByThePage) {
  testing::StubHttp server({{"/", {200, page("Build dashboard"), {{"Content-Type", "text/html"}}}},
                            {"/bare", {200, "<!doctype html><p>no title</p>", {{"Content-Type", "text/html"}}}}});
  BrowserSurface& s = open();
  EXPECT_EQ(s.tab_name(), std::nullopt);
  const QString host = QString::fromStdString(server.url()).mid(7);
  type_address(host + "/");
  ASSERT_TRUE(QTest::qWaitFor([&] { return s.tab_name() == std::optional<std::string>("Build dashboard"); }, 60000))
      << s.tab_name().value_or("<none>");
  const int told = renamed_;
  EXPECT_GE(told, 1);
  type_address(host + "/bare");
  ASSERT_TRUE(QTest::qWaitFor([&] { return s.tab_name() == std::optional<std::string>(host.toStdString()); }, 60000))
      << s.tab_name().value_or("<none>");
  EXPECT_GT(renamed_, told);
}

// What the side area does on a switch to another thread (a new context,
// then the refresh its new folder's git facts bring) leaves the page as
// the user left it: what they typed stays, and nothing is fetched again.
TEST_F(BrowserSurfaceTest, AThreadSwitchKeepsThePageAndWhatWasTypedInIt) {
  testing::StubHttp server({{"/form", {200, page("Form", "<input id='name' autofocus>"), {{"Content-Type", "text/html"}}}}});
  SurfaceFactory factory;
  factory.create = [this](std::string_view kind, const SurfaceContext& context, HostEvents events)
      -> SurfaceFactory::ViewPtr {
    if (kind != "browser") return nullptr;
    BrowserDeps deps;
    deps.host_events = std::move(events);
    auto made = std::make_unique<BrowserSurface>(context, std::move(deps), kit_, theme_);
    made->widget()->setParent(window_.get());
    made->widget()->resize(window_->size());
    made->widget()->show();
    return made;
  };
  theme_ = build_theme("system", false, Typography{});
  SurfaceHost host(true, std::move(factory));
  SurfaceContext first;
  first.thread = 1;
  first.folder = "/work/one";
  host.update_context(first);
  host.set_visible(true);
  ASSERT_TRUE(host.open_url(server.url() + "/form", std::nullopt));
  auto* browser = dynamic_cast<BrowserSurface*>(host.tabs().at(0).view.get());
  ASSERT_NE(browser, nullptr);
  surface_.reset();
  auto web = [&] { return browser->view()->findChild<QWebEngineView*>("browser-web-view"); };
  ASSERT_TRUE(QTest::qWaitFor([&] { return web() && eval(web(), "document.title") == "Form"; }, 60000));
  ASSERT_EQ(eval(web(), "document.getElementById('name').focus(); document.activeElement.id"), "name");
  QWidget* keys = web()->focusProxy() ? web()->focusProxy() : web();
  QTest::keyClicks(keys, "half a form");
  ASSERT_TRUE(QTest::qWaitFor([&] { return eval(web(), "document.getElementById('name').value") == "half a form"; },
                              60000));
  const auto fetched = [&] {
    const auto all = server.requests();
    return std::count(all.begin(), all.end(), "/form");
  };
  const auto before = fetched();

  for (std::uint64_t thread : {2u, 1u, 3u}) {
    SurfaceContext next;
    next.thread = thread;
    next.folder = thread == 1 ? first.folder : std::filesystem::path("/work/other");
    host.update_context(next);
    host.refresh_all();
  }
  // A reload, had one started, would reach the server within this.
  EXPECT_FALSE(QTest::qWaitFor([&] { return fetched() > before; }, 3000));
  EXPECT_EQ(eval(web(), "document.getElementById('name').value"), "half a form");
  // The reload button still reloads.
  QTest::mouseClick(browser->widget()->findChild<QToolButton*>("browser-reload"), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return fetched() > before; }, 60000));
  host.close_tab(0);
}

}  // namespace
}  // namespace mirvane::desktop
