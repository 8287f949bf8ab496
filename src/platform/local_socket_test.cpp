/*
 * Tests loopback and unix connections against real listeners, and checks that a refused or failed
 * attempt hands back no descriptor. The 60 s limits are upper bounds that leave room for a slow
 * machine; only the 50 ms wait is meant to run out.
 */
#include "platform/local_socket.h"

#include "local_listeners.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

namespace mirvane::platform {
namespace {

using namespace std::chrono_literals;
using Outcome = LocalConnection::Outcome;

bool non_blocking(int fd) { return (::fcntl(fd, F_GETFL) & O_NONBLOCK) != 0; }

// A listener on a loopback port is connected to; once it is closed the port
// refuses.
TEST(LocalSocket, LoopbackConnectsThenRefuses) {
  const auto listener = testing::listen_on_loopback();
  ASSERT_GE(listener.fd, 0);
  const int l = listener.fd;
  const uint16_t port = listener.port;

  auto c = connect_loopback(port, 60s);
  ASSERT_EQ(c.outcome, Outcome::connected);
  ASSERT_GE(c.fd, 0);
  EXPECT_TRUE(non_blocking(c.fd));
  // The kernel completes the handshake from the backlog, so the client could connect before this
  // accept; the served end is needed to write to it.
  const int served = ::accept4(l, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(served, 0);
  // Nothing to read until the other end writes; writable at once.
  EXPECT_FALSE(wait_ready(c.fd, false, 50ms));
  EXPECT_TRUE(wait_ready(c.fd, true, 60s));
  // One byte from the other end turns the wait that ran out above into one that succeeds.
  ASSERT_EQ(::write(served, "x", 1), 1);
  char got = 0;
  ASSERT_TRUE(wait_ready(c.fd, false, 60s));
  ASSERT_EQ(::read(c.fd, &got, 1), 1);
  EXPECT_EQ(got, 'x');
  ::close(served);
  ::close(c.fd);
  ::close(l);

  // Relies on no other process taking the port between the close and this attempt.
  auto refused = connect_loopback(port, 60s);
  EXPECT_EQ(refused.outcome, Outcome::refused);
  EXPECT_EQ(refused.fd, -1);
}

TEST(LocalSocket, UnixPaths) {
  testing::TempDir dir;
  const std::string path = (dir.path() / "s").string();
  const int l = testing::listen_on_unix_path(path);
  ASSERT_GE(l, 0);

  auto c = connect_unix(path, 60s);
  ASSERT_EQ(c.outcome, Outcome::connected);
  EXPECT_TRUE(non_blocking(c.fd));
  ::close(c.fd);
  ::close(l);

  struct Case {
    std::string name;
    std::string path;
    Outcome outcome;
  };
  // Closing the listener does not remove its socket file, so the first case finds a file with
  // nobody behind it, while a missing file counts as failed. The long path is a slash plus as many
  // characters as sun_path holds, 109 on Linux, where the array has 108.
  const Case cases[] = {
      {"socket file nothing listens on", path, Outcome::refused},
      {"no file", (dir.path() / "missing").string(), Outcome::failed},
      {"too long for an address", "/" + std::string(sizeof(sockaddr_un::sun_path), 'x'), Outcome::failed},
      {"empty", "", Outcome::failed},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto r = connect_unix(k.path, 60s);
    EXPECT_EQ(r.outcome, k.outcome);
    EXPECT_EQ(r.fd, -1);
  }
}

}  // namespace
}  // namespace mirvane::platform
