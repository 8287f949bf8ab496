/*
 * Opens stream connections to this machine within a time limit and sorts failures into refused and
 * failed. The two connect functions keep the limit in different ways: TCP starts a non-blocking
 * connect and waits with wait_ready, while a unix socket connects blocking under a send timeout
 * and is made non-blocking afterwards.
 */
#include "platform/local_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace mirvane::platform {
namespace {

using Clock = std::chrono::steady_clock;
using Outcome = LocalConnection::Outcome;

// Closes the socket on the way out, so that a failed attempt leaves no descriptor behind; -1
// stands for none opened yet.
LocalConnection failed_with(int fd, Outcome outcome) {
  if (fd >= 0) ::close(fd);
  return {outcome, -1};
}

}  // namespace

LocalConnection connect_loopback(uint16_t port, std::chrono::milliseconds limit) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return failed_with(-1, Outcome::failed);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno == ECONNREFUSED) return failed_with(fd, Outcome::refused);
    if (errno != EINPROGRESS || !wait_ready(fd, true, limit)) return failed_with(fd, Outcome::failed);
    // Being writable only means that the attempt is over; SO_ERROR tells how it ended, with 0 for
    // connected.
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err == ECONNREFUSED) return failed_with(fd, Outcome::refused);
    if (err != 0) return failed_with(fd, Outcome::failed);
  }
  return {Outcome::connected, fd};
}

LocalConnection connect_unix(const std::filesystem::path& path, std::chrono::milliseconds limit) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string& p = path.native();
  // The size must stay below the array's so that a zero byte ends the path. An empty path is
  // refused because a leading zero byte would name an abstract socket.
  if (p.empty() || p.size() >= sizeof addr.sun_path) return failed_with(-1, Outcome::failed);
  std::memcpy(addr.sun_path, p.data(), p.size());
  // Left blocking, since a non-blocking unix connect to a full backlog fails at once with EAGAIN
  // and does not go on in the background.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return failed_with(-1, Outcome::failed);
  // Splits the limit into whole seconds and the rest: 1500 ms becomes 1 s and 500000 µs.
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(limit);
  timeval tv{static_cast<time_t>(secs.count()),
             static_cast<suseconds_t>(std::chrono::duration_cast<std::chrono::microseconds>(limit - secs).count())};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  int r;
  do {
    r = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  } while (r != 0 && errno == EINTR);
  // errno is read here, before failed_with closes the socket and may change it.
  if (r != 0) return failed_with(fd, errno == ECONNREFUSED ? Outcome::refused : Outcome::failed);
  // Zero takes the send timeout off again, so the caller's socket does not keep it.
  timeval none{0, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  return {Outcome::connected, fd};
}

bool wait_ready(int fd, bool writable, std::chrono::milliseconds limit) {
  // A fixed deadline, so that an interrupted poll does not start the limit anew.
  const auto deadline = Clock::now() + limit;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, static_cast<short>(writable ? POLLOUT : POLLIN), 0};
    // One poll lasts 60000 ms at most, which keeps the count within an int; a limit of 150 s takes
    // polls of about 60, 60 and 30 s.
    int r = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 60000)));
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
  }
}

}  // namespace mirvane::platform
