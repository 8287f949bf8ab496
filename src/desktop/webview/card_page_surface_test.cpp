// The Interactive GUI surface with a real web view: what a card's page can
// and cannot make the app do.
#include "core/model/ui_cards/ui_card.h"
#include "desktop/surfaces/views/generative_ui_view.h"
#include "desktop/theme/theme_build.h"
#include "desktop/webview/web_view_testing.h"
#include "scoped_env.h"
#include "shots.h"
#include "stub_http.h"

#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QPainter>
#include <QLabel>
#include <QPushButton>

#include <map>
#include <string>
#include <vector>

namespace mirvane::desktop {
namespace {

// Each test shows one card through show() and then reads what the surface asked for from requests_
// and opened_. Both start empty for every test, because gtest builds a new fixture object each
// time.
class CardPageSurfaceTest : public WebViewFixture {
 protected:
  // Destroys the surface while requests_ and opened_, which its callbacks write to through `this`,
  // still exist.
  void drop_views() override { surface_.reset(); }

  // Shows `card_json` in a surface answering into thread 9 and waits for
  // its page.
  QWebEngineView* show(const std::string& card_json, bool dark = false, const std::string& title = "Deploy plan") {
    theme_ = build_theme("system", dark, Typography{});
    auto card = core::decode_ui_card(card_json);
    EXPECT_TRUE(card.ok()) << card.error().full();
    // EXPECT_TRUE records the failure but does not leave the function, and the ASSERT forms cannot
    // be used in one that returns a value. The early return keeps value() from being called on an
    // error; callers assert that the view is not null.
    if (!card.ok()) return nullptr;
    GenerativeUiDeps deps = qt_generative_ui_deps(theme_, [this](const std::string& url) { opened_.push_back(url); });
    deps.cache_dir = dir_.path() / "ui-cache";
    surface_ = std::make_unique<QtGenerativeUiSurface>(
        9, title, std::move(card).value(), [this](const SurfaceRequest& r) { requests_.push_back(r); },
        std::move(deps), kit_, theme_);
    EXPECT_FALSE(surface_->error()) << *surface_->error();
    QWidget* w = surface_->widget();
    // Setting a parent hides a widget, so show() has to come after it. No layout holds the widget
    // either, so its size is set by hand here and again whenever a test resizes the window.
    w->setParent(window_.get());
    w->resize(window_->size());
    w->show();
    auto* view = w->findChild<QWebEngineView*>("web-view");
    EXPECT_NE(view, nullptr);
    if (!view || !loaded(view)) return nullptr;
    EXPECT_TRUE(exposed(window_.get()));
    return view;
  }

  // Picks the sends out of requests_, in the order they came. The vector is built anew on each
  // call, so a reference such as sent()[0] is good only within its own statement.
  std::vector<SendToThreadRequest> sent() const {
    std::vector<SendToThreadRequest> out;
    for (const auto& r : requests_)
      if (const auto* s = std::get_if<SendToThreadRequest>(&r)) out.push_back(*s);
    return out;
  }

  KitContext kit_;
  BuiltTheme theme_;
  // Members are destroyed in reverse order of declaration: this one goes before theme_ and kit_,
  // but after requests_ and opened_ unless drop_views() has already reset it.
  std::unique_ptr<QtGenerativeUiSurface> surface_;
  std::vector<SurfaceRequest> requests_;
  std::vector<std::string> opened_;
};

// Three buttons across the top of the page; the page also tries to answer,
// copy and open links on its own as it loads.
constexpr char kWidget[] = R"json({"type":"widget","title":"Pick one","html":
"<style>.b{position:fixed;top:0;width:200px;height:120px}</style><button class='b' style='left:0' onclick='mirvane.submit(\" Option A \")'>A</button><button class='b' style='left:210px' onclick='mirvane.openUrl(\"file:///etc/passwd\")'>file</button><button class='b' style='left:420px' onclick='mirvane.openUrl(\" https://example.test/docs \")'>web</button><script>mirvane.submit('at load');mirvane.copy('at load');mirvane.openUrl('https://example.test/at-load');window.done=1;</script>"})json";

TEST_F(CardPageSurfaceTest, OnlyClickedButtonsAnswerOrOpenLinks) {
  QWebEngineView* view = show(kWidget);
  ASSERT_NE(view, nullptr);
  // The script sets window.done after its three calls, so "1" shows that all of them ran and none
  // threw. Without this check, the empty lists below could merely mean that the script had not
  // run.
  ASSERT_EQ(eval(view, "String(window.done)"), "1");
  // There is no event to wait for when nothing should happen, so a fixed pause gives a stray
  // message time to arrive.
  QTest::qWait(300);
  EXPECT_TRUE(requests_.empty());
  EXPECT_TRUE(opened_.empty());
  EXPECT_FALSE(surface_->status());

  // The buttons are 200 by 120 pixels and start at 0, 210 and 420, so their centres are at x =
  // 100, 310 and 520, with y = 60.
  click(view, QPoint(100, 60));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sent().empty(); }, 60000));
  // The page submits " Option A " with a space at each end; the request carries the trimmed text.
  EXPECT_EQ(sent()[0].text, "Option A");
  EXPECT_EQ(sent()[0].thread, 9u);
  EXPECT_EQ(surface_->status(), "Sent to conversation");
  auto* chip = surface_->widget()->findChild<QLabel*>("genui-status");
  ASSERT_NE(chip, nullptr);
  EXPECT_TRUE(chip->isVisible());

  click(view, QPoint(310, 60));  // a file: link, clicked: still nothing
  click(view, QPoint(520, 60));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !opened_.empty(); }, 60000));
  // Comparing the whole list also covers the file: click, which came first and has no wait of its
  // own, and the link tried at load. The spaces around the clicked address are gone too.
  EXPECT_EQ(opened_, std::vector<std::string>{"https://example.test/docs"});
  EXPECT_EQ(sent().size(), 1u);

  // "Copy HTML" puts the page's HTML on the clipboard and says so.
  auto* copy = surface_->widget()->findChild<QPushButton*>("genui-copy-html");
  ASSERT_NE(copy, nullptr);
  copy->click();
  // click() runs the button's handler before it returns, so the clipboard can be read at once.
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), surface_->html());
  EXPECT_TRUE(surface_->html_copied());
  // The copied state ends by itself after a while, with no further click.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !surface_->html_copied(); }, 60000));
}

TEST_F(CardPageSurfaceTest, ChartPageShows) {
  QWebEngineView* view = show(R"json({"type":"chart","title":"Build minutes","subtitle":"Last five days",
    "chart_type":"bar","labels":["Mon","Tue","Wed","Thu","Fri"],"unit":" min",
    "series":[{"name":"main","values":[12,18,9,22,15]},{"name":"release","values":[7,11,13,8,10]}]})json",
                              true);
  ASSERT_NE(view, nullptr);
  // Two series of five values make 2 x 5 = 10 bars, and "at least" leaves room for other
  // rectangles in the drawing. Text that is not a number converts to 0, so the wait simply goes
  // on.
  ASSERT_TRUE(QTest::qWaitFor([&] { return eval(view, "String(document.querySelectorAll('#chart rect').length)").toInt() >= 10; },
                              60000));
  window_->resize(900, 560);
  surface_->widget()->resize(window_->size());
  QTest::qWait(500);
  testing::save_shot(surface_->widget(), "generative-ui-chart");
}

// A 256-pixel map tile in a pale land colour, named by its place.
std::string tile_png(const std::string& key) {
  QImage tile(256, 256, QImage::Format_RGB32);
  // The map test counts canvas pixels of exactly this colour, so the two sets of numbers must
  // change together.
  tile.fill(QColor(232, 238, 223));
  {
    // The inner block ends the painter before the image is saved, so the drawing is finished by
    // then.
    QPainter p(&tile);
    p.setPen(QColor(200, 210, 190));
    // Lines fall at 64, 128 and 192 both ways. They cover 6 x 256 - 9 = 1527 of 65536 pixels,
    // about 2%, which leaves the land colour far above the half that the map test asks for.
    for (int at = 64; at < 256; at += 64) {
      p.drawLine(at, 0, at, 255);
      p.drawLine(0, at, 255, at);
    }
    p.setPen(QColor(150, 160, 140));
    p.drawText(QRect(0, 0, 250, 20), Qt::AlignRight | Qt::AlignVCenter, QString::fromStdString(key));
  }
  QByteArray bytes;
  QBuffer out(&bytes);
  out.open(QIODevice::WriteOnly);
  tile.save(&out, "PNG");
  // The copy goes by length, so the zero bytes inside a PNG survive.
  return bytes.toStdString();
}

// The map page draws its route and markers over tiles from the tile server
// the setting names (a local one here).
TEST_F(CardPageSurfaceTest, MapPageShowsTilesFromTheConfiguredServer) {
  std::map<std::string, testing::StubHttp::Answer> tiles;
  // These 9 x 8 = 72 tiles surround the stops: in the usual web map numbering at zoom 5, Paris
  // lies in tile 16/11 and Amsterdam in 16/10, which leaves several tiles to spare on every side.
  for (int x = 12; x <= 20; ++x)
    for (int y = 7; y <= 14; ++y) {
      const std::string key = "5/" + std::to_string(x) + "/" + std::to_string(y);
      // The key serves as both the path and the label drawn on the tile. The allow-origin header
      // matters because a browser refuses getImageData on a canvas holding images from another
      // origin that were not cleared for it.
      tiles["/" + key + ".png"] = {200, tile_png(key), {{"Content-Type", "image/png"}, {"Access-Control-Allow-Origin", "*"}}};
    }
  testing::StubHttp server(std::move(tiles));
  testing::ScopedEnv env;
  // Set before show(), so the address is in place when the surface and its page are made.
  env.set("MIRVANE_MAP_TILE_SERVER", server.url());
  QWebEngineView* view = show(R"json({"type":"map","title":"Delivery route","subtitle":"Three stops from the depot",
    "zoom":5,"markers":[{"lat":48.8566,"lng":2.3522,"label":"Paris","description":"Depot"},
    {"lat":50.8503,"lng":4.3517,"label":"Brussels","description":"Second stop"},
    {"lat":52.3676,"lng":4.9041,"label":"Amsterdam","description":"Last stop"}],
    "routes":[[[48.8566,2.3522],[50.8503,4.3517],[52.3676,4.9041]]]})json",
                              false, "Delivery route");
  ASSERT_NE(view, nullptr);
  window_->resize(960, 720);
  surface_->widget()->resize(window_->size());
  // Most of the canvas is the tiles' land colour once they have loaded.
  const QString land = "(function(){var c=document.getElementById('mapCanvas'),d=c.getContext('2d')"
                       ".getImageData(0,0,c.width,c.height).data,n=0;for(var i=0;i<d.length;i+=4)"
                       "if(d[i]===232&&d[i+1]===238&&d[i+2]===223)n++;return String(n*2>c.width*c.height);})()";
  // On a timeout the message gives the number of requests the server saw, which tells a page that
  // never asked for tiles from one that did not draw them.
  ASSERT_TRUE(QTest::qWaitFor([&] { return eval(view, land) == "true"; }, 60000)) << server.requests().size();
  // rfind with position 0 can match only at the start, so this checks that each path begins with
  // the zoom level of the card.
  for (const auto& path : server.requests()) EXPECT_EQ(path.rfind("/5/", 0), 0u) << path;
  EXPECT_EQ(eval(view, "String(document.querySelectorAll('#markers > *').length)"), "3");
  QTest::qWait(300);
  testing::save_shot(surface_->widget(), "generative-ui-map");
}

TEST_F(CardPageSurfaceTest, WidgetPageShows) {
  QWebEngineView* view = show(R"json({"type":"widget","title":"Release checklist","html":
"<style>body{font-family:sans-serif}h2{margin:4px 0 12px}li{margin:6px 0}.bar{height:10px;border-radius:5px;background:#d0d7de}.bar>div{height:10px;border-radius:5px;background:#2da44e;width:60%}button{margin-top:14px;padding:8px 16px}</style><h2>Release 2.4</h2><div class='bar'><div></div></div><p>3 of 5 steps done</p><ul><li><label><input type='checkbox' checked> Changelog written</label></li><li><label><input type='checkbox' checked> Version bumped</label></li><li><label><input type='checkbox' checked> Tests green on CI</label></li><li><label><input type='checkbox'> Packages signed</label></li><li><label><input type='checkbox'> Announcement sent</label></li></ul><button onclick='mirvane.submit(\"Ship release 2.4\")'>Ship it</button>"})json",
                              false, "Release checklist");
  ASSERT_NE(view, nullptr);
  // Three of the five boxes are checked in the markup, so the count shows that the card's HTML
  // reached the page intact.
  EXPECT_EQ(eval(view, "String(document.querySelectorAll('input:checked').length)"), "3");
  EXPECT_EQ(eval(view, "document.querySelector('h2').textContent"), "Release 2.4");
  window_->resize(760, 560);
  surface_->widget()->resize(window_->size());
  // Gives the page time to lay itself out at the new size before the picture is taken.
  QTest::qWait(300);
  testing::save_shot(surface_->widget(), "generative-ui-widget");
}

}  // namespace
}  // namespace mirvane::desktop
