// Test support: what a listener's peer may cost the process behind it:
// the peak of a process's resident memory over a stretch of a test, and a
// first line that never ends, sent to a unix socket or a loopback port.
#pragma once

#include "eventually.h"
#include "platform/process_memory.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <variant>

namespace mirvane::testing {

inline constexpr std::size_t kMiB = 1u << 20;

// The largest resident set `pid` shows between start() and stop(), sampled
// from a thread of its own, so that a peak in between is not missed.
class ResidentPeak {
 public:
  explicit ResidentPeak(pid_t pid) : pid_(pid), start_(now()) {
    peak_ = start_;
    sampler_ = std::thread([this] {
      while (!done_) {
        const std::uint64_t n = now();
        {
          std::lock_guard lock(mu_);
          peak_ = std::max(peak_, n);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  ~ResidentPeak() { stop(); }
  ResidentPeak(const ResidentPeak&) = delete;
  ResidentPeak& operator=(const ResidentPeak&) = delete;

  void stop() {
    done_ = true;
    if (sampler_.joinable()) sampler_.join();
    std::lock_guard lock(mu_);
    peak_ = std::max(peak_, now());
  }
  std::uint64_t start() const { return start_; }
  // Growth above the start, in bytes.
  std::uint64_t grown() {
    std::lock_guard lock(mu_);
    return peak_ > start_ ? peak_ - start_ : 0;
  }

 private:
  std::uint64_t now() const {
    auto r = platform::resident_bytes(pid_);
    return r.ok() ? *r : 0;
  }

  pid_t pid_;
  std::uint64_t start_ = 0;
  std::mutex mu_;
  std::uint64_t peak_ = 0;
  std::atomic<bool> done_{false};
  std::thread sampler_;
};

// A listener to reach: a unix socket or a loopback port, and the process
// whose memory it spends.
struct Listener {
  std::string name;
  std::variant<std::filesystem::path, uint16_t> at;
  pid_t owner = -1;
};

inline int connect_to(const Listener& l) {
  if (const auto* path = std::get_if<std::filesystem::path>(&l.at)) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    std::strncpy(to.sun_path, path->c_str(), sizeof to.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) return fd;
    ::close(fd);
    return -1;
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(std::get<uint16_t>(l.at));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) return fd;
  ::close(fd);
  return -1;
}

struct EndlessLine {
  bool connected = false;
  // The listener ended the connection.
  bool cut = false;
  std::size_t sent = 0;
};

// Sends up to `total` bytes of one line that never ends, taking whatever
// the listener answers, until the listener ends the connection. A listener
// that took it all is given the generous wait to end it; one that stops
// reading without ending it is not cut.
inline EndlessLine send_endless_line(const Listener& l, std::size_t total) {
  EndlessLine r;
  const int fd = connect_to(l);
  if (fd < 0) return r;
  r.connected = true;
  const std::string chunk(64 * 1024, 'x');
  char sink[4096];
  const auto limit = std::chrono::steady_clock::now() + kEventually;
  while (!r.cut && std::chrono::steady_clock::now() < limit) {
    pollfd p{fd, static_cast<short>(POLLIN | (r.sent < total ? POLLOUT : 0)), 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) r.cut = true;
      continue;
    }
    if (p.revents & POLLOUT) {
      const ssize_t n = ::send(fd, chunk.data(), std::min(chunk.size(), total - r.sent), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) r.sent += static_cast<std::size_t>(n);
      else if (n < 0 && errno != EAGAIN && errno != EINTR) r.cut = true;
    }
  }
  ::close(fd);
  return r;
}

}  // namespace mirvane::testing
