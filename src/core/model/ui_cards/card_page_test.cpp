/*
 * Checks the generated pages in two ways: as text, by searching for exact pieces, and as running
 * pages in Chromium. The text tests build cards from JSON through card_of and page, so they cover
 * the card decoder as well. The browser test serves the pages from a local stub server, has a
 * Python script run JavaScript steps in them, and compares the results it reports. Messages posted
 * there go back through decode_bridge_message, which closes the loop between the bridge script and
 * the decoder.
 */
#include "core/model/ui_cards/card_page.h"

#include "base/codec/parse.h"
#include "chromium_lock.h"
#include "json_text.h"
#include "platform/process.h"
#include "stub_http.h"
#include "temp_home.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

namespace mirvane::core {
namespace {

namespace codec = ui_codec;

// Returns a value, so it cannot use ASSERT, which needs a void function. A bad card records a
// failure and an empty card lets the test go on.
UiCard card_of(std::string_view json) {
  auto card = decode_ui_card(json);
  EXPECT_TRUE(card.ok()) << json;
  return card.ok() ? std::move(*card) : UiCard{};
}

std::string page(std::string_view json, bool dark = false, CardPageOptions options = {}) {
  auto p = ui_card_html_page(card_of(json), dark, options);
  EXPECT_TRUE(p) << json;
  return p ? *p : std::string();
}

TEST(CardPage, WidgetPages) {
  // Covers trimming and upper-case tags together: the insert must land right behind the head tag,
  // with the widget's own capitals kept.
  const std::string upper = page(R"({"type":"widget","html":"  <HTML><HEAD><title>t</title></HEAD><body>x</body></HTML> "})");
  EXPECT_TRUE(upper.starts_with("<HTML><HEAD><style>:root{--bg:#f8fafc;")) << upper;
  EXPECT_NE(upper.find("window.mirvane="), std::string::npos);
  EXPECT_TRUE(upper.ends_with("</HTML>"));
  EXPECT_EQ(upper.find("box-sizing"), std::string::npos);  // no base style in a whole document

  // A head with attributes is not matched, so the theme comes before the document and the document
  // itself stays unchanged.
  const std::string attrs = page(R"({"type":"html","html":"<html><head lang=\"en\"><title>t</title></head></html>"})");
  EXPECT_TRUE(attrs.starts_with("<style>:root{")) << attrs;
  EXPECT_TRUE(attrs.ends_with("<html><head lang=\"en\"><title>t</title></head></html>"));

  // The title is escaped and the fragment keeps its outer line breaks. The exact match also shows
  // that the description is not written between the subtitle and the content.
  const std::string fragment = page(R"({"type":"gui","title":"A & <B>","subtitle":"s","description":"d","html":"\n <p>hi</p> \n"})");
  EXPECT_TRUE(fragment.starts_with("<!doctype html><html><head><meta charset=\"utf-8\"><style>:root{"));
  EXPECT_NE(fragment.find("<div class=\"wrap\"><h1>A &amp; &lt;B&gt;</h1><p class=\"sub\">s</p>\n <p>hi</p> \n</div></body></html>"),
            std::string::npos)
      << fragment;

  for (const char* json : {R"({"type":"table","columns":["a"],"rows":[]})",
                           R"({"type":"form","fields":[{"name":"n"}]})",
                           R"({"type":"choice","questions":[{"prompt":"p","options":["a","b"]}]})"})
    EXPECT_FALSE(ui_card_html_page(card_of(json), false)) << json;
}

TEST(CardPage, ChartAndMapData) {
  const std::string untitled = page(R"({"type":"chart","series":[{"name":"s","values":[1]}]})");
  EXPECT_EQ(untitled.find("<h1>"), std::string::npos);

  // The name tries to close the script element and open a comment. The title is empty, so the name
  // appears in the page only inside the data literal.
  const std::string hostile = page(
      R"({"type":"chart","title":"","series":[{"name":"</script><script>x()</script><!--","values":[1]}]})");
  EXPECT_NE(hostile.find(R"("name":"<\/script><script>x()<\/script><\!--")"), std::string::npos);
  // Searches for the whole sequence, because the page has script end tags of its own.
  EXPECT_EQ(hostile.find("</script><script>x()"), std::string::npos);
  EXPECT_EQ(hostile.find("<!--"), std::string::npos);

  // Built directly, since JSON has no way to write a NaN. It must come out as null, which the
  // chart script skips because it is not a number.
  ChartCardData chart;
  chart.series.push_back({"s", {1, std::nan(""), 2.5}, std::nullopt});
  const auto chart_page = ui_card_html_page(UiCard{chart}, false);
  ASSERT_TRUE(chart_page);
  EXPECT_NE(chart_page->find(R"(var D={"title":"","subtitle":"","chart_type":"line","labels":[],)"
                             R"("series":[{"name":"s","values":[1.0,null,2.5],"color":null}],"unit":""};)"),
            std::string::npos);

  // Has no centre, so the data must say null; the map script then works out a start from the
  // points.
  const std::string map = page(
      R"({"type":"map","zoom":4,"markers":[{"lat":1,"lng":2.5,"label":"L"}],"routes":[[[1,2],[3,4]]]})",
      false, CardPageOptions{"http://127.0.0.1:9/tiles"});
  EXPECT_NE(map.find(R"(var D={"title":"","subtitle":"","center":null,"zoom":4,)"
                     R"("markers":[{"lat":1.0,"lng":2.5,"label":"L","description":"","color":null}],)"
                     R"("routes":[[[1.0,2.0],[3.0,4.0]]]},TILES="http://127.0.0.1:9/tiles";)"),
            std::string::npos)
      << map;
  EXPECT_NE(map.find("Interactive map \xC2\xB7 drag to pan, scroll to zoom"), std::string::npos);
}

TEST(CardPage, DarkChangesOnlyTheThemeVariables) {
  for (const char* json : {R"({"type":"chart","title":"t","series":[{"name":"s","values":[1]}]})",
                           R"({"type":"map","center":[1,2]})", R"({"type":"widget","html":"<p>"})",
                           R"({"type":"widget","html":"<html><head></head></html>"})"}) {
    std::string light = page(json, false);
    const std::string dark = page(json, true);
    // The text before the theme block is the same in both pages, so the offset found in the light
    // page also fits the dark one. Once the dark block is copied over the light one, any
    // difference left is an error.
    const size_t from = light.find(":root{");
    const size_t to = light.find('}', from);
    ASSERT_NE(from, std::string::npos);
    const size_t dark_to = dark.find('}', from);
    light.replace(from, to - from, dark.substr(from, dark_to - from));
    EXPECT_EQ(light, dark) << json;
    EXPECT_NE(dark.find("color-scheme:dark;"), std::string::npos);
  }
}

TEST(CardPage, DecodesBridgeMessages) {
  struct Row {
    std::string json;
    std::string want;  // "kind:value" or "error"
  };
  // The second row has the tag last and an unknown key, and the fifth uses the array form, where
  // values go by position. Among the errors are a number and a null for text, an unknown tag, a
  // missing tag and a second message behind the first.
  const Row rows[] = {
      {R"({"type":"submit","payload":"hi"})", "submit:hi"},
      {R"( {"payload":"last","extra":[1],"type":"submit"} )", "submit:last"},
      {R"({"type":"copy","text":"c"})", "copy:c"},
      {R"({"type":"open_url","url":"https://x"})", "open_url:https://x"},
      {R"(["copy","positional"])", "copy:positional"},
      {R"({"type":"submit","payload":1})", "error"},
      {R"({"type":"submit"})", "error"},
      {R"({"type":"submit","payload":null})", "error"},
      {R"({"type":"delete","payload":"x"})", "error"},
      {R"({"type":"submit","payload":"a"} {"type":"copy","text":"b"})", "error"},
      {R"({"payload":"x"})", "error"},
      {"", "error"},
  };
  for (const Row& r : rows) {
    const auto m = decode_bridge_message(r.json);
    std::string got = "error";
    if (m.ok()) {
      if (const auto* s = std::get_if<BridgeSubmit>(&m->value)) got = "submit:" + s->payload;
      if (const auto* c = std::get_if<BridgeCopy>(&m->value)) got = "copy:" + c->text;
      if (const auto* u = std::get_if<BridgeOpenUrl>(&m->value)) got = "open_url:" + u->url;
    }
    EXPECT_EQ(got, r.want) << r.json;
  }
}

// `buffer` writes into `bytes`, so `bytes` is declared first and outlives it.
std::string png_of(QRgb colour) {
  QImage tile(256, 256, QImage::Format_ARGB32);
  tile.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  tile.save(&buffer, "PNG");
  return bytes.toStdString();
}

// The pages in a real browser, served from loopback, with map tiles from a
// second loopback server standing in for the tile service.
TEST(CardPage, PagesWorkInChromium) {
  testing::ChromiumLock chromium;
  testing::TempDir dir;
  std::map<std::string, testing::StubHttp::Answer> tile_answers;
  const std::string tile = png_of(qRgb(0x12, 0x34, 0x56));
  // Zoom 3 has 2^3 = 8 tiles along each side, so these 64 answers cover the whole world.
  for (int x = 0; x < 8; ++x) {
    for (int y = 0; y < 8; ++y) {
      // The map script loads tiles with crossOrigin set and they come from another port. Without
      // the allow-origin header the browser would refuse the images.
      tile_answers["/tiles/3/" + std::to_string(x) + "/" + std::to_string(y) + ".png"] = {
          200, tile, {{"Content-Type", "image/png"}, {"Access-Control-Allow-Origin", "*"}}};
    }
  }
  testing::StubHttp tiles(tile_answers);

  const std::vector<std::pair<std::string, std::string>> html = {
      {"Content-Type", "text/html; charset=utf-8"}};
  const std::string hostile = "</script><script>window.pwned=1</script><!--";
  // The map page contains the tile server's address, so that server has to be running before this
  // one is set up. Browsers ask for /favicon.ico on their own, hence the empty answer.
  testing::StubHttp pages({
      {"/chart.html",
       {200,
        page(R"({"type":"chart","title":"Sales","chart_type":"bar","labels":["Mon","Tue"],"series":[)"
             R"({"name":"</script><script>window.pwned=1</script><!--","values":[1,2]},)"
             R"({"name":"b","values":[3,4],"color":"#ef4444"}]})"),
        html}},
      {"/pie.html",
       {200, page(R"({"type":"chart","kind":"pie","labels":["a","b"],"series":[{"name":"s","values":[0,0]}]})"),
        html}},
      {"/map.html",
       {200,
        page(R"({"type":"map","center":[0,0],"zoom":3,"markers":[{"lat":1.5,"lng":2,"label":"Home & <b>"}]})",
             true, CardPageOptions{tiles.url() + "/tiles"}),
        html}},
      {"/favicon.ico", {200, "", {}}},
  });

  using codec::Array;
  using codec::Object;
  // Results come back by page and step index, which the checks below depend on. Steps share one
  // page and run in order: the legend click in the fifth chart step is still in force in the
  // sixth. The map's first step polls a pixel for up to 30 seconds, because tiles arrive after the
  // first draw.
  codec::Value job(Object{
      {"profile", (dir.path() / "profile").string()},
      {"pages",
       Array{
           Object{{"url", pages.url() + "/chart.html"},
                  {"steps",
                   Array{"document.querySelectorAll('.leg-btn').length",
                         "document.querySelector('.leg-btn').textContent",
                         "window.pwned === undefined",
                         "document.querySelectorAll('#chart rect').length",
                         "document.querySelector('.leg-btn').click();"
                         "[document.querySelectorAll('#chart rect').length, document.querySelector('.leg-btn').className,"
                         " document.querySelector('#chart rect').getAttribute('fill')]",
                         "Array.from(document.querySelectorAll('#chart text')).map(t => t.textContent)",
                         "window.mirvane.submit({a: 1}); window.mirvane.copy(5); window.mirvane.openUrl('https://x');"
                         " window.__posted"}}},
           Object{{"url", pages.url() + "/pie.html"},
                  {"steps",
                   Array{"[document.querySelectorAll('#chart path').length, "
                         "document.querySelectorAll('.leg-btn').length]"}}},
           Object{{"url", pages.url() + "/map.html"},
                  {"steps",
                   Array{"new Promise(done => { const start = Date.now(); (function poll() {"
                         " const d = document.getElementById('mapCanvas').getContext('2d').getImageData(20, 20, 1, 1).data;"
                         " if ((d[0] === 0x12 && d[1] === 0x34 && d[2] === 0x56) || Date.now() - start > 30000) done(Array.from(d));"
                         " else setTimeout(poll, 100); })(); })",
                         "document.querySelector('#markers .m-title').textContent",
                         "document.querySelector('#markers .m-sub').textContent",
                         "document.querySelectorAll('#markers button')[1].click(); window.__posted"}}},
       }},
  });
  platform::ProcessSetup drive;
  // The script is named through the source directory because the process runs in the temporary
  // one.
  drive.argv = {"python3", MIRVANE_SOURCE_DIR "/tests/support/card_page_browser.py"};
  drive.cwd = dir.path();
  auto ran = platform::run_capture(drive, testing::text_of(job), std::chrono::seconds(180));
  ASSERT_TRUE(ran.ok()) << ran.error().full();
  ASSERT_EQ(ran->status.code, 0) << ran->out << ran->err;
  auto parsed = codec::parse(ran->out);
  ASSERT_TRUE(parsed.ok() && parsed->is_object()) << ran->out;
  const codec::Value report = std::move(parsed).value();
  using testing::json;
  using testing::json_at;
  const codec::Value errors = json_at(report, "errors");
  EXPECT_TRUE(errors.is_null() || (errors.is_array() && errors.as_array().empty())) << testing::text_of(errors);
  const codec::Value chart = json_at(json_at(report, "results"), 0);
  EXPECT_EQ(json_at(chart, 0), 2);
  // textContent equals the raw name, so the script parser undid the added backslashes and nothing
  // was read as markup.
  EXPECT_EQ(json_at(chart, 1), hostile);
  EXPECT_EQ(json_at(chart, 2), true);
  EXPECT_EQ(json_at(chart, 3), 4);
  // Hiding the first series leaves the two bars of the second, in the colour its card gave. The
  // button is looked up again after the click, since each draw builds new ones.
  EXPECT_EQ(json_at(chart, 4), json(R"([2, "leg-btn off", "#ef4444"])"));
  // The visible values are now 3 and 4, but bars start at 0, so the five grid labels still run
  // from 4 down to 0.
  EXPECT_EQ(json_at(chart, 5), json(R"(["4", "3", "2", "1", "0", "Mon", "Tue"])"));
  const codec::Value messages = json_at(chart, 6);
  ASSERT_TRUE(messages.is_array() && messages.as_array().size() == 3u) << testing::text_of(messages);
  std::vector<std::string> posted;
  for (const auto& m : messages.as_array()) {
    ASSERT_TRUE(m.is_string()) << testing::text_of(m);
    auto decoded = decode_bridge_message(m.as_string());
    ASSERT_TRUE(decoded.ok()) << m.as_string();
    // Writes only the record inside the variant, so the expected texts have no "type" key.
    std::visit([&](const auto& v) { posted.push_back(codec::to_json(v).value()); }, decoded->value);
  }
  EXPECT_EQ(posted, (std::vector<std::string>{R"({"payload":"{\n  \"a\": 1\n}"})", R"({"text":"5"})",
                                              R"({"url":"https://x"})"}));
  // Two zeros add up to 0: no slices are drawn, yet the legend still lists both labels.
  EXPECT_EQ(json_at(json_at(json_at(report, "results"), 1), 0), json("[0, 2]"));
  const codec::Value map = json_at(json_at(report, "results"), 2);
  // The tile colour 0x12, 0x34, 0x56 in decimal, with full alpha.
  EXPECT_EQ(json_at(map, 0), json("[18, 52, 86, 255]"));
  EXPECT_EQ(json_at(map, 1), "1. Home & <b>");
  EXPECT_EQ(json_at(map, 2), "1.50000, 2.00000");
  // Button 1 in the marker's row is the one that submits; button 0 only moves the map.
  const codec::Value used = json_at(map, 3);
  ASSERT_TRUE(used.is_array() && used.as_array().size() == 1u) << testing::text_of(used);
  ASSERT_TRUE(used.as_array()[0].is_string());
  auto use = decode_bridge_message(used.as_array()[0].as_string());
  ASSERT_TRUE(use.ok());
  ASSERT_TRUE(std::holds_alternative<BridgeSubmit>(use->value));
  EXPECT_EQ(std::get<BridgeSubmit>(use->value).payload, "Selected location: Home & <b> (1.50000, 2.00000)");
  const auto asked = tiles.requests();
  // At centre 0, 0 and zoom 3 the centre lies at pixel 1024, 1024, and the canvas starts at 1024 -
  // 440 = 584 and 1024 - 180 = 844. Divided by 256 and rounded down, that is column 2, row 3, the
  // tile that also covers the pixel read at 20, 20.
  EXPECT_NE(std::find(asked.begin(), asked.end(), "/tiles/3/2/3.png"), asked.end());
}

}  // namespace
}  // namespace mirvane::core
