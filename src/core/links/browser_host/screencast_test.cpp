/*
 * Feeds literal viewer requests to the functions that read them and compares what comes back, with
 * no browser, page or socket involved. One function reads the opening request into session
 * parameters, and another turns each later request into a step to take given the current
 * parameters. Commands are compared as exact text, so the order of members and the form of numbers
 * count as much as the values.
 */
#include "core/links/browser_host/screencast.h"

#include "base/codec/parse.h"
#include "base/codec/writer.h"
#include "json_text.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

namespace codec = base::codec;
using testing::json;
using testing::text_of;

// A number out of range is moved to the nearest bound, 240 to 2560 for the width and 200 to 2000
// for the height. A value that is no whole, non-negative number counts as absent instead: a height
// of -1 gives the default 720, not the minimum 200.
TEST(ScreencastOpen, DefaultsAndClamps) {
  struct Case {
    const char* request;
    uint32_t width, height;
    double dpr;
    bool png;
    std::optional<std::string> url;
  };
  // A dpr of 3 comes out as 2 and one of 0.5 as 1. The string "true" does not turn PNG on, and an
  // address of blanks alone is the same as none.
  const Case cases[] = {
      {R"({"op":"open"})", 960, 720, 1.0, false, std::nullopt},
      {R"({"op":"open","width":100,"height":5000})", 240, 2000, 1.0, false, std::nullopt},
      {R"({"op":"open","width":5000,"height":1})", 2560, 200, 1.0, false, std::nullopt},
      {R"({"op":"open","width":1000.5,"height":-1})", 960, 720, 1.0, false, std::nullopt},
      {R"({"op":"open","dpr":3})", 960, 720, 2.0, false, std::nullopt},
      {R"({"op":"open","dpr":0.5,"supports_png":"true"})", 960, 720, 1.0, false, std::nullopt},
      {R"({"op":"open","dpr":1.5,"supports_png":true,"url":"  http://a.test/ "})", 960, 720, 1.5, true,
       "http://a.test/"},
      {R"({"op":"open","url":"   "})", 960, 720, 1.0, false, std::nullopt},
  };
  for (const auto& c : cases) {
    OpenParams p = open_params_from(json(c.request));
    EXPECT_EQ(p.width, c.width) << c.request;
    EXPECT_EQ(p.height, c.height) << c.request;
    EXPECT_DOUBLE_EQ(p.dpr, c.dpr) << c.request;
    EXPECT_EQ(p.supports_png, c.png) << c.request;
    EXPECT_EQ(p.url, c.url) << c.request;
  }
  // Each side is multiplied by dpr, then capped on its own at 3840 by 2400: 2560 x 2 = 5120
  // becomes 3840, and 2000 x 2 = 4000 becomes 2400. Halves round up, so 241 x 1.5 = 361.5 gives
  // 362.
  EXPECT_EQ(screencast_max_size(1280, 800, 2.0), std::make_pair(int64_t{2560}, int64_t{1600}));
  EXPECT_EQ(screencast_max_size(2560, 2000, 2.0), std::make_pair(int64_t{3840}, int64_t{2400}));
  EXPECT_EQ(screencast_max_size(241, 201, 1.5), std::make_pair(int64_t{362}, int64_t{302}));
}

TEST(ScreencastViewer, RequestsBecomeCommandsInTheirOrder) {
  OpenParams cur;
  struct Case {
    const char* request;
    const char* method;
    const char* params;
  };
  // A press with text is a keyDown carrying that text twice, one without is a rawKeyDown, and a
  // release drops its text. A negative key code becomes 0. Coordinates are written as doubles, so
  // 2 turns into 2.0.
  const Case cases[] = {
      {R"({"op":"key","key":"a","code":"KeyA","key_code":65,"text":"a"})", "Input.dispatchKeyEvent",
       R"({"type":"keyDown","key":"a","code":"KeyA","windowsVirtualKeyCode":65,"nativeVirtualKeyCode":65,"modifiers":0,"text":"a","unmodifiedText":"a"})"},
      {R"({"op":"key","kind":"up","key":"a","code":"KeyA","key_code":65,"text":"a"})", "Input.dispatchKeyEvent",
       R"({"type":"keyUp","key":"a","code":"KeyA","windowsVirtualKeyCode":65,"nativeVirtualKeyCode":65,"modifiers":0})"},
      {R"({"op":"key","key":"Enter","key_code":-3})", "Input.dispatchKeyEvent",
       R"({"type":"rawKeyDown","key":"Enter","code":"","windowsVirtualKeyCode":0,"nativeVirtualKeyCode":0,"modifiers":0})"},
      {R"({"op":"mouse","x":1.5,"y":2})", "Input.dispatchMouseEvent",
       R"({"type":"mouseMoved","x":1.5,"y":2.0,"modifiers":0})"},
      {R"({"op":"mouse","kind":"down","x":3,"y":4})", "Input.dispatchMouseEvent",
       R"({"type":"mousePressed","x":3.0,"y":4.0,"modifiers":0,"button":"none","clickCount":1})"},
      {R"({"op":"wheel","dy":-120,"modifiers":2})", "Input.dispatchMouseEvent",
       R"({"type":"mouseWheel","x":0.0,"y":0.0,"deltaX":0.0,"deltaY":-120.0,"modifiers":2})"},
      {R"({"op":"text","text":"hé"})", "Input.insertText", R"({"text":"hé"})"},
      {R"({"op":"navigate","url":" https://a.test/x "})", "Page.navigate", R"({"url":"https://a.test/x"})"},
      {R"({"op":"navigate","url":"about:blank"})", "Page.navigate", R"({"url":"about:blank"})"},
      {R"({"op":"reload"})", "Page.reload", "{}"},
  };
  for (const auto& c : cases) {
    ViewerStep s = screencast_viewer_step(json(c.request), cur);
    EXPECT_EQ(s.method, c.method) << c.request;
    EXPECT_EQ(text_of(s.params), c.params) << c.request;
  }
  // The resize here names the width already in force and a dpr only 0.04 away from the current
  // 1.0, which is too small a change to act on.
  for (const char* ignored : {R"({"op":"text","text":""})", R"({"op":"navigate","url":"  "})", R"({"op":7})",
                              R"({"op":"screenshot"})", "[1]", R"({"op":"resize","width":960,"dpr":1.04})"}) {
    EXPECT_EQ(screencast_viewer_step(json(ignored), cur).kind, ViewerStep::Kind::ignore) << ignored;
  }
  // Going back or forward yields an offset in the page's history, not a ready command.
  EXPECT_EQ(screencast_viewer_step(json(R"({"op":"back"})"), cur).history_step, -1);
  EXPECT_EQ(screencast_viewer_step(json(R"({"op":"forward"})"), cur).history_step, 1);
  EXPECT_EQ(screencast_viewer_step(json(R"({"op":"ports"})"), cur).kind, ViewerStep::Kind::ports);
}

// What a resize leaves out is taken from the current parameters, so asking only for a width of 100
// keeps the height at 720.
TEST(ScreencastViewer, ResizeClampsAndRefusedAddresses) {
  OpenParams cur;
  auto wide = screencast_viewer_step(json(R"({"op":"resize","width":100})"), cur);
  EXPECT_EQ(wide.kind, ViewerStep::Kind::resize);
  EXPECT_EQ(wide.width, 240u);
  EXPECT_EQ(wide.height, 720u);
  EXPECT_DOUBLE_EQ(wide.dpr, 1.0);
  // A change of 0.06 is enough to count, where 0.04 was ignored.
  auto dpr = screencast_viewer_step(json(R"({"op":"resize","dpr":1.06})"), cur);
  EXPECT_EQ(dpr.kind, ViewerStep::Kind::resize);
  EXPECT_DOUBLE_EQ(dpr.dpr, 1.06);
  // A dpr sent as a string is passed over and the current one stays, while the two sides are still
  // clamped.
  auto big = screencast_viewer_step(json(R"({"op":"resize","width":9000,"height":9000,"dpr":"2"})"), cur);
  EXPECT_EQ(big.width, 2560u);
  EXPECT_EQ(big.height, 2000u);
  EXPECT_DOUBLE_EQ(big.dpr, 1.0);

  // A refusal carries the error event as its params. Only about:blank is accepted among the about
  // addresses tried, and view-source is refused even around an http address.
  for (const char* url : {"file:///etc/passwd", "chrome://settings", "javascript:alert(1)", "data:text/html,x",
                          "about:config", "view-source:http://a.test/", "not a url"}) {
    auto s = screencast_viewer_step(json(std::string(R"({"op":"navigate","url":")") + url + "\"}"), cur);
    EXPECT_EQ(s.kind, ViewerStep::Kind::refuse) << url;
    // The message is pasted in unescaped, so this comparison holds only while its text needs no
    // JSON escaping.
    EXPECT_EQ(text_of(s.params), R"({"event":"error","message":")" + viewer_url_refused() + "\"}") << url;
  }
}

}  // namespace
}  // namespace mirvane::core
