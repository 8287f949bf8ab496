#include "core/links/browser_bridge/frame_relay.h"

#include "base/utf8.h"
#include "core/model/white_space.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace mirvane::core {

namespace {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Hands the line to the browser. False when the relay must end.
bool deliver(std::string_view raw, int out_fd, int log_fd) {
  if (!base::is_valid_utf8(raw)) return false;
  std::string_view line = trim_white_space(raw);
  if (line.empty()) return true;
  if (line.size() > kNativeMessageMax) {
    // The browser would refuse it and close the port: every later message
    // would be lost with it.
    (void)write_all(log_fd, fmt::format("mirvane-browser-host: dropped a message of {} bytes "
                                        "(browsers take at most {} bytes)\n",
                                        line.size(), kNativeMessageMax));
    return true;
  }
  return write_all(out_fd, native_frame(line));
}

}  // namespace

std::string native_frame(std::string_view message) {
  const auto len = static_cast<uint32_t>(message.size());
  std::string out(sizeof len, '\0');
  std::memcpy(out.data(), &len, sizeof len);
  out.append(message);
  return out;
}

void relay_bridge_lines(int bridge_fd, int out_fd, int log_fd) {
  // Past this a line cannot become small enough for the browser by losing
  // its white space: it is no longer kept, only measured, until its end.
  constexpr size_t kKeepMax = 2 * kNativeMessageMax;
  char buf[8192];
  std::string line;
  size_t dropping = 0;
  auto line_end = [&]() {
    bool go_on = true;
    if (dropping) {
      (void)write_all(log_fd, fmt::format("mirvane-browser-host: dropped a message of {} bytes "
                                          "(browsers take at most {} bytes)\n",
                                          dropping, kNativeMessageMax));
    } else {
      go_on = deliver(line, out_fd, log_fd);
    }
    line.clear();
    dropping = 0;
    return go_on;
  };
  for (;;) {
    ssize_t n = ::read(bridge_fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0 && (!line.empty() || dropping)) (void)line_end();
      return;
    }
    std::string_view chunk(buf, static_cast<size_t>(n));
    while (!chunk.empty()) {
      size_t nl = chunk.find('\n');
      std::string_view part = chunk.substr(0, nl);
      if (dropping) {
        dropping += part.size();
      } else {
        line.append(part);
        if (line.size() > kKeepMax) {
          dropping = line.size();
          line.clear();
          line.shrink_to_fit();
        }
      }
      if (nl == std::string_view::npos) break;
      chunk.remove_prefix(nl + 1);
      if (!line_end()) return;
    }
  }
}

void browser_host_frame_relay(int bridge_fd) {
  relay_bridge_lines(bridge_fd, STDOUT_FILENO, STDERR_FILENO);
  std::_Exit(0);
}

}  // namespace mirvane::core
