// The viewer's side of a device's `mirvane.browser` page session, as text:
// the open request and the requests that drive the page (keys, text, mouse,
// wheel, navigation, resizing), the events read back (ready, navigated,
// ports, error), and which kind of picture a binary message holds. No Qt
// and no socket here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::desktop {

// Modifier bits of key, mouse and wheel requests.
inline constexpr uint32_t kRemoteAlt = 1;
inline constexpr uint32_t kRemoteCtrl = 2;
inline constexpr uint32_t kRemoteMeta = 4;
inline constexpr uint32_t kRemoteShift = 8;

// A page's viewport in CSS pixels and its device pixel ratio, within the
// bounds the host keeps to (240..2560 by 200..2000, 1.0..2.0): the host
// shows the page at this size whatever was asked.
struct RemoteViewport {
  uint32_t width = 960;
  uint32_t height = 720;
  double dpr = 1.0;
  bool operator==(const RemoteViewport&) const = default;
};
RemoteViewport remote_viewport(int width, int height, double dpr);

// The first message: a fresh page of `viewport`, opening `url` when given.
std::string remote_open_request(const RemoteViewport& viewport, bool supports_png,
                                const std::optional<std::string>& url);

enum class RemoteKeyKind { down, up };
struct RemoteKey {
  RemoteKeyKind kind = RemoteKeyKind::down;
  std::string key;   // the DOM key value ("a", "Enter")
  std::string code;  // the DOM code ("KeyA", "Enter")
  uint32_t key_code = 0;  // the Windows virtual key code
  uint32_t modifiers = 0;
  // What a key press types, if anything; only sent with a press.
  std::string text;
};
std::string remote_key_request(const RemoteKey& key);
// Text from an input method; none for empty text.
std::optional<std::string> remote_text_request(std::string_view text);

enum class RemoteMouseKind { down, up, move };
enum class RemoteButton { none, left, middle, right };
struct RemoteMouse {
  RemoteMouseKind kind = RemoteMouseKind::move;
  double x = 0;  // CSS pixels of the viewport
  double y = 0;
  RemoteButton button = RemoteButton::none;
  uint32_t clicks = 1;
  uint32_t modifiers = 0;
};
std::string remote_mouse_request(const RemoteMouse& mouse);
// `dx`, `dy`: CSS pixels to scroll, positive right and down.
std::string remote_wheel_request(double x, double y, double dx, double dy, uint32_t modifiers);

// None for an address of white space only.
std::optional<std::string> remote_navigate_request(std::string_view url);
enum class RemoteStep { back, forward, reload };
std::string remote_step_request(RemoteStep step);
std::string remote_resize_request(const RemoteViewport& viewport);

// One text message of the host. Unknown events and text that is not a
// JSON object read as `ignore`; missing members keep their defaults.
struct RemoteEvent {
  enum class Kind { ignore, ready, navigated, ports, error };
  Kind kind = Kind::ignore;
  std::string url;
  std::string title;
  bool can_back = false;
  bool can_forward = false;
  std::vector<uint16_t> ports;
  std::string message;
};
RemoteEvent remote_event_from(std::string_view text);

// A binary message is one JPEG frame or one PNG still, told apart by
// their signatures.
enum class RemoteImage { jpeg, png, unknown };
RemoteImage remote_image_kind(std::string_view bytes);

}  // namespace mirvane::desktop
