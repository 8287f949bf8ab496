/*
 * Turns viewer input into JSON text requests and JSON text from the host into `RemoteEvent`. Each
 * request is an object whose `op` member names it, filled in member by member and then written
 * out. Reading is lenient: a member that is missing or of the wrong type counts as absent and does
 * not fail the whole message. Nothing here keeps state, so the functions can be called in any
 * order.
 */
#include "desktop/surfaces/web/remote_browser_protocol.h"

#include "base/codec/parse.h"
#include "base/codec/value.h"
#include "base/codec/writer.h"

#include <algorithm>
#include <cmath>

namespace mirvane::desktop {

namespace {

namespace codec = base::codec;
using codec::Value;

std::string text_of(const Value& v) {
  codec::TextWriter w;
  w.value(v);
  return w.take();
}

// `op` is set first and the callers add the rest; the tests compare whole strings, so the order of
// the `set` calls matters to them.
Value request(const char* op) {
  Value o = Value::object();
  o.set("op", op);
  return o;
}

std::string string_member(const Value& o, std::string_view key) {
  const Value* v = o.find(key);
  return v && v->is_string() ? v->as_string() : std::string();
}

// Only a JSON `true` counts; a number such as 1 reads as false.
bool true_member(const Value& o, std::string_view key) {
  const Value* v = o.find(key);
  return v && v->is_bool() && v->as_bool();
}

const char* button_name(RemoteButton b) {
  switch (b) {
    case RemoteButton::left: return "left";
    case RemoteButton::middle: return "middle";
    case RemoteButton::right: return "right";
    // Leaves the switch for the shared return below. Without a `default`, compilers can warn when
    // a new button is not handled.
    case RemoteButton::none: break;
  }
  return "none";
}

// True for empty text as well, since there is no character to fail the test. The range covers tab,
// line feed, vertical tab, form feed and carriage return; bytes of non-ASCII characters never
// match.
bool only_space(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

}  // namespace

RemoteViewport remote_viewport(int width, int height, double dpr) {
  RemoteViewport v;
  // Clamped while still signed: -1 becomes 240, where a cast first would wrap it to a huge width.
  v.width = static_cast<uint32_t>(std::clamp(width, 240, 2560));
  v.height = static_cast<uint32_t>(std::clamp(height, 200, 2000));
  // `std::clamp` would hand NaN straight through, so a ratio that is not finite becomes 1.0.
  v.dpr = std::isfinite(dpr) ? std::clamp(dpr, 1.0, 2.0) : 1.0;
  return v;
}

std::string remote_open_request(const RemoteViewport& viewport, bool supports_png,
                                const std::optional<std::string>& url) {
  Value o = request("open");
  o.set("width", viewport.width);
  o.set("height", viewport.height);
  o.set("dpr", viewport.dpr);
  o.set("supports_png", supports_png);
  // A blank address is left out, as if none was given; any other is sent as it is, without
  // trimming.
  if (url && !only_space(*url)) o.set("url", *url);
  return text_of(o);
}

std::string remote_key_request(const RemoteKey& key) {
  Value o = request("key");
  o.set("kind", key.kind == RemoteKeyKind::up ? "up" : "down");
  o.set("key", key.key);
  o.set("code", key.code);
  o.set("key_code", key.key_code);
  o.set("modifiers", key.modifiers);
  // A release leaves `text` out even when the key carries some, and so does a press that types
  // nothing, such as an arrow key.
  if (key.kind == RemoteKeyKind::down && !key.text.empty()) o.set("text", key.text);
  return text_of(o);
}

std::optional<std::string> remote_text_request(std::string_view text) {
  if (text.empty()) return std::nullopt;
  Value o = request("text");
  o.set("text", text);
  return text_of(o);
}

std::string remote_mouse_request(const RemoteMouse& mouse) {
  Value o = request("mouse");
  const char* kind = mouse.kind == RemoteMouseKind::down ? "down" : mouse.kind == RemoteMouseKind::up ? "up" : "move";
  o.set("kind", kind);
  o.set("x", mouse.x);
  o.set("y", mouse.y);
  o.set("button", button_name(mouse.button));
  o.set("clicks", mouse.clicks);
  o.set("modifiers", mouse.modifiers);
  return text_of(o);
}

std::string remote_wheel_request(double x, double y, double dx, double dy, uint32_t modifiers) {
  Value o = request("wheel");
  o.set("x", x);
  o.set("y", y);
  o.set("dx", dx);
  o.set("dy", dy);
  o.set("modifiers", modifiers);
  return text_of(o);
}

std::optional<std::string> remote_navigate_request(std::string_view url) {
  if (only_space(url)) return std::nullopt;
  Value o = request("navigate");
  o.set("url", url);
  return text_of(o);
}

std::string remote_step_request(RemoteStep step) {
  switch (step) {
    case RemoteStep::back: return text_of(request("back"));
    case RemoteStep::forward: return text_of(request("forward"));
    case RemoteStep::reload: break;
  }
  return text_of(request("reload"));
}

std::string remote_resize_request(const RemoteViewport& viewport) {
  Value o = request("resize");
  o.set("width", viewport.width);
  o.set("height", viewport.height);
  o.set("dpr", viewport.dpr);
  return text_of(o);
}

RemoteEvent remote_event_from(std::string_view text) {
  RemoteEvent e;
  auto parsed = codec::parse(text);
  if (!parsed.ok() || !parsed->is_object()) return e;
  const Value& o = *parsed;
  const std::string event = string_member(o, "event");
  if (event == "ready") {
    e.kind = RemoteEvent::Kind::ready;
  } else if (event == "navigated") {
    e.kind = RemoteEvent::Kind::navigated;
  } else if (event == "ports") {
    e.kind = RemoteEvent::Kind::ports;
  } else if (event == "error") {
    e.kind = RemoteEvent::Kind::error;
  } else {
    // Leaves before the members are read, so an ignored event has all its defaults even if the
    // message had a `url`.
    return e;
  }
  // Read the same way for each known kind; what a message does not carry stays empty or false.
  e.url = string_member(o, "url");
  e.title = string_member(o, "title");
  e.can_back = true_member(o, "can_back");
  e.can_forward = true_member(o, "can_forward");
  e.message = string_member(o, "message");
  // The range is checked before narrowing to 16 bits, where 70000 would turn into 4464. Negative
  // numbers and strings fail `is_u64`, and a bad entry is skipped without losing the others.
  if (const Value* ports = o.find("ports"); ports && ports->is_array()) {
    for (const Value& p : ports->as_array())
      if (p.is_u64() && p.as_u64() > 0 && p.as_u64() <= 65535) e.ports.push_back(static_cast<uint16_t>(p.as_u64()));
  }
  return e;
}

// Looks at the leading bytes only, so a truncated picture still gets its kind and the decoder has
// to reject it.
RemoteImage remote_image_kind(std::string_view bytes) {
  if (bytes.size() >= 3 && bytes.substr(0, 3) == std::string_view("\xFF\xD8\xFF", 3)) return RemoteImage::jpeg;
  if (bytes.size() >= 8 && bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1A\n", 8)) return RemoteImage::png;
  return RemoteImage::unknown;
}

}  // namespace mirvane::desktop
