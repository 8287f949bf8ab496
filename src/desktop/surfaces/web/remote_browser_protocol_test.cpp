// The viewer's requests as the host reads them, and the host's events as
// the viewer reads them.
#include "desktop/surfaces/web/remote_browser_protocol.h"

#include "base/codec/parse.h"
#include "base/codec/writer.h"
#include "core/links/browser_host/host_requests.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

// Compares the exact text of each request, so the order of members and the form of numbers are
// checked too: a whole double such as 20 must come out as `20.0`, an integer without a fraction.
TEST(RemoteBrowserProtocol, Requests) {
  struct Case {
    std::string got;
    std::string want;
  };
  RemoteKey press{RemoteKeyKind::down, "a", "KeyA", 65, kRemoteShift, "A"};
  // Keeps the text "A" from the press, so the release case shows that the kind, not an empty text,
  // leaves `text` out.
  RemoteKey release = press;
  release.kind = RemoteKeyKind::up;
  // The requests that may be absent are dereferenced here, so their rows must use input that
  // yields one; the inputs that yield none are checked after the loop.
  const std::vector<Case> cases = {
      {remote_open_request({800, 600, 2.0}, true, std::string("http://localhost:5173/")),
       R"({"op":"open","width":800,"height":600,"dpr":2.0,"supports_png":true,"url":"http://localhost:5173/"})"},
      {remote_open_request({960, 720, 1.0}, false, std::string("  ")),
       R"({"op":"open","width":960,"height":720,"dpr":1.0,"supports_png":false})"},
      {remote_key_request(press),
       R"({"op":"key","kind":"down","key":"a","code":"KeyA","key_code":65,"modifiers":8,"text":"A"})"},
      // A release types nothing.
      {remote_key_request(release), R"({"op":"key","kind":"up","key":"a","code":"KeyA","key_code":65,"modifiers":8})"},
      {*remote_text_request("日本"), R"({"op":"text","text":"日本"})"},
      {remote_mouse_request({RemoteMouseKind::down, 10.5, 20, RemoteButton::left, 2, kRemoteCtrl}),
       R"({"op":"mouse","kind":"down","x":10.5,"y":20.0,"button":"left","clicks":2,"modifiers":2})"},
      {remote_mouse_request({RemoteMouseKind::move, 1, 2, RemoteButton::none, 1, 0}),
       R"({"op":"mouse","kind":"move","x":1.0,"y":2.0,"button":"none","clicks":1,"modifiers":0})"},
      {remote_mouse_request({RemoteMouseKind::up, 1, 2, RemoteButton::right, 1, 0}),
       R"({"op":"mouse","kind":"up","x":1.0,"y":2.0,"button":"right","clicks":1,"modifiers":0})"},
      {remote_wheel_request(5, 6, 0, -100, kRemoteAlt), R"({"op":"wheel","x":5.0,"y":6.0,"dx":0.0,"dy":-100.0,"modifiers":1})"},
      {*remote_navigate_request("https://example.com/"), R"({"op":"navigate","url":"https://example.com/"})"},
      {remote_step_request(RemoteStep::back), R"({"op":"back"})"},
      {remote_step_request(RemoteStep::forward), R"({"op":"forward"})"},
      {remote_step_request(RemoteStep::reload), R"({"op":"reload"})"},
      {remote_resize_request({1024, 768, 1.5}), R"({"op":"resize","width":1024,"height":768,"dpr":1.5})"},
  };
  // Both strings begin with the `op`, so a failure shows which request it was without a trace.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
  // Input that amounts to nothing gives no request at all, rather than one with an empty member.
  EXPECT_EQ(remote_text_request(""), std::nullopt);
  EXPECT_EQ(remote_navigate_request(" \t"), std::nullopt);
}

// Lets the test compare parameters as text, which gives readable failures but makes the order of
// members count.
std::string json(const base::codec::Value& v) {
  base::codec::TextWriter w;
  w.value(v);
  return w.take();
}

// `EXPECT_TRUE` records the failure and carries on, so a default value is returned instead of
// reading a result that is not there.
base::codec::Value parsed(const std::string& text) {
  auto v = base::codec::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? std::move(v).value() : base::codec::Value();
}

// The host's own reading of the requests: what it asks of the page.
TEST(RemoteBrowserProtocol, TheHostReadsTheRequests) {
  // A round trip: the request built for the viewer is parsed and given to the host's own reader.
  // The sizes lie within the viewport bounds, so they must come back unchanged. `open` is also the
  // session that the later steps are read against.
  const core::OpenParams open =
      core::open_params_from(parsed(remote_open_request({1024, 700, 1.5}, true, std::string("http://localhost:3000/"))));
  EXPECT_EQ(open.width, 1024u);
  EXPECT_EQ(open.height, 700u);
  EXPECT_EQ(open.dpr, 1.5);
  EXPECT_TRUE(open.supports_png);
  EXPECT_EQ(open.url, std::optional<std::string>("http://localhost:3000/"));

  // One viewer request, with the browser method and parameters the host should derive from it.
  struct Case {
    std::string request;
    std::string method;
    std::string params;
  };
  // The rows show where the two sides differ. A press's text appears as both `text` and
  // `unmodifiedText`, while a release has neither. A move loses its button and click count, which
  // a press keeps. The wheel's `dx` and `dy` become `deltaX` and `deltaY` with their signs
  // unchanged.
  const std::vector<Case> cases = {
      {remote_key_request({RemoteKeyKind::down, "Enter", "Enter", 13, 0, "\r"}), "Input.dispatchKeyEvent",
       R"({"type":"keyDown","key":"Enter","code":"Enter","windowsVirtualKeyCode":13,"nativeVirtualKeyCode":13,"modifiers":0,"text":"\r","unmodifiedText":"\r"})"},
      {remote_key_request({RemoteKeyKind::up, "Enter", "Enter", 13, kRemoteShift, ""}), "Input.dispatchKeyEvent",
       R"({"type":"keyUp","key":"Enter","code":"Enter","windowsVirtualKeyCode":13,"nativeVirtualKeyCode":13,"modifiers":8})"},
      {*remote_text_request("é"), "Input.insertText", R"({"text":"é"})"},
      {remote_mouse_request({RemoteMouseKind::down, 12.5, 40, RemoteButton::left, 1, 0}), "Input.dispatchMouseEvent",
       R"({"type":"mousePressed","x":12.5,"y":40.0,"modifiers":0,"button":"left","clickCount":1})"},
      {remote_mouse_request({RemoteMouseKind::move, 3, 4, RemoteButton::none, 1, kRemoteCtrl}),
       "Input.dispatchMouseEvent", R"({"type":"mouseMoved","x":3.0,"y":4.0,"modifiers":2})"},
      {remote_wheel_request(5, 6, 0, 100, 0), "Input.dispatchMouseEvent",
       R"({"type":"mouseWheel","x":5.0,"y":6.0,"deltaX":0.0,"deltaY":100.0,"modifiers":0})"},
      {*remote_navigate_request("https://example.com/"), "Page.navigate", R"({"url":"https://example.com/"})"},
      {remote_step_request(RemoteStep::reload), "Page.reload", "{}"},
  };
  for (const auto& c : cases) {
    // Names the request in a failure, since several rows share the same method.
    SCOPED_TRACE(c.request);
    const core::ViewerStep step = core::screencast_viewer_step(parsed(c.request), open);
    EXPECT_EQ(step.method, c.method);
    EXPECT_EQ(json(step.params), c.params);
  }
  // Back and forward are checked apart from the table because they are read as a step through the
  // history, -1 or 1, instead of a method with parameters.
  EXPECT_EQ(core::screencast_viewer_step(parsed(remote_step_request(RemoteStep::back)), open).history_step, -1);
  EXPECT_EQ(core::screencast_viewer_step(parsed(remote_step_request(RemoteStep::forward)), open).history_step, 1);
  // A resize is also outside the table: it is told by its kind and carries the new size and ratio
  // in fields of its own.
  const core::ViewerStep resize = core::screencast_viewer_step(parsed(remote_resize_request({800, 600, 2.0})), open);
  EXPECT_EQ(resize.kind, core::ViewerStep::Kind::resize);
  EXPECT_EQ(resize.width, 800u);
  EXPECT_EQ(resize.height, 600u);
  EXPECT_EQ(resize.dpr, 2.0);
}

TEST(RemoteBrowserProtocol, ViewportKeepsTheHostsBounds) {
  struct Case {
    int width, height;
    double dpr;
    RemoteViewport want;
  };
  // The rows cover a size within bounds, one below them all and one above them all. The last has a
  // bad width and height with a good ratio, 1.25, which must survive: each value is clamped on its
  // own.
  const std::vector<Case> cases = {
      {640, 480, 1.0, {640, 480, 1.0}},     {100, 50, 0.5, {240, 200, 1.0}},
      {5000, 3000, 3.0, {2560, 2000, 2.0}}, {-1, 0, 1.25, {240, 200, 1.25}},
  };
  // The width is printed to tell the rows apart, as it differs in each.
  for (const auto& c : cases) EXPECT_EQ(remote_viewport(c.width, c.height, c.dpr), c.want) << c.width;
}

// Covers the known events and the input that must read as `ignore`.
TEST(RemoteBrowserProtocol, Events) {
  using K = RemoteEvent::Kind;
  struct Case {
    std::string text;
    K kind;
    std::string url, title;
    bool can_back, can_forward;
    std::vector<uint16_t> ports;
    std::string message;
  };
  // The last rows are an event of an unknown name, an object without `event`, text that does not
  // parse, and valid JSON that is an array. The second of these has a `url`, which must not show
  // up in the result.
  const std::vector<Case> cases = {
      {R"({"event":"ready","url":"","title":"","ports":[3000,5173]})", K::ready, "", "", false, false, {3000, 5173}, ""},
      {R"({"event":"navigated","url":"http://a/","title":"A","can_back":true,"can_forward":false})", K::navigated,
       "http://a/", "A", true, false, {}, ""},
      // Members of another type keep their defaults; odd ports are left out.
      {R"({"event":"navigated","url":5,"title":null,"can_back":1,"can_forward":true})", K::navigated, "", "", false,
       true, {}, ""},
      {R"({"event":"ports","ports":[8080,0,70000,"9",-1]})", K::ports, "", "", false, false, {8080}, ""},
      {R"({"event":"error","message":"no browser found"})", K::error, "", "", false, false, {}, "no browser found"},
      {R"({"event":"tunnel_ready","port":1})", K::ignore, "", "", false, false, {}, ""},
      {R"({"url":"http://a/"})", K::ignore, "", "", false, false, {}, ""},
      {"not json", K::ignore, "", "", false, false, {}, ""},
      {R"(["event","ready"])", K::ignore, "", "", false, false, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Every field is compared for each row, so a value leaking into an event that should not have
    // it fails as well.
    const RemoteEvent e = remote_event_from(c.text);
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(e.url, c.url);
    EXPECT_EQ(e.title, c.title);
    EXPECT_EQ(e.can_back, c.can_back);
    EXPECT_EQ(e.can_forward, c.can_forward);
    EXPECT_EQ(e.ports, c.ports);
    EXPECT_EQ(e.message, c.message);
  }
}

TEST(RemoteBrowserProtocol, PictureKinds) {
  // The lengths are given explicitly and count the bytes after the signature: 4 + 4 here and 8 + 4
  // for the PNG. Those extra bytes must not affect the answer.
  EXPECT_EQ(remote_image_kind(std::string("\xFF\xD8\xFF\xE0rest", 8)), RemoteImage::jpeg);
  EXPECT_EQ(remote_image_kind(std::string("\x89PNG\r\n\x1A\nIHDR", 12)), RemoteImage::png);
  EXPECT_EQ(remote_image_kind("GIF89a"), RemoteImage::unknown);
  // Empty input is shorter than either signature and must read as unknown.
  EXPECT_EQ(remote_image_kind(""), RemoteImage::unknown);
}

}  // namespace
}  // namespace mirvane::desktop
