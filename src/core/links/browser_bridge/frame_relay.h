// The browser native-messaging host's relay from the service's browser
// bridge to the browser: each line the bridge sends becomes one
// native-messaging frame (4-byte native-order length, then the bytes).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mirvane::core {

// Browsers refuse (and close the port on) a message from the host larger
// than this.
inline constexpr size_t kNativeMessageMax = 1024 * 1024;

// Relays lines read from `bridge_fd` to frames on `out_fd` until the bridge
// ends, the connection fails, a line is not UTF-8 or the output fails; then
// returns. Lines empty after trimming white space give no frame; a line too
// large for the browser is dropped with one line on `log_fd`, and the relay
// goes on.
void relay_bridge_lines(int bridge_fd, int out_fd, int log_fd);

// The host's relay thread: relays as above, then ends the whole process
// with status 0.
[[noreturn]] void browser_host_frame_relay(int bridge_fd);

// One frame: the length of `message` in native byte order, then it.
std::string native_frame(std::string_view message);

}  // namespace mirvane::core
