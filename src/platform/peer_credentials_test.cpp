// The peer of a unix socket as the kernel names it, with real processes.
#include "platform/peer_credentials.h"

#include "local_listeners.h"
#include "platform/process.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace mirvane::platform {
namespace {

TEST(PeerCredentials, NamesTheConnectingProcessAndSeesItEnd) {
  // This process at both ends.
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  auto self = socket_peer_credentials(pair[0]);
  ASSERT_TRUE(self.ok()) << self.error().full();
  EXPECT_EQ(self->pid(), ::getpid());
  EXPECT_EQ(self->uid(), ::geteuid());
  EXPECT_TRUE(self->running());
  ::close(pair[0]);
  ::close(pair[1]);

  // Another process, which connects, ends and is reaped: still named, no
  // longer running.
  testing::TempDir dir;
  const std::string path = (dir.path() / "s").string();
  const int l = testing::listen_on_unix_path(path);
  ASSERT_GE(l, 0);
  ProcessSetup setup;
  setup.argv = {"/usr/bin/python3", "-c",
                "import socket,sys\ns=socket.socket(socket.AF_UNIX)\ns.connect(sys.argv[1])\n", path};
  auto child = spawn_piped(setup, {StdioMode::null, StdioMode::null, StdioMode::inherit});
  ASSERT_TRUE(child.ok());
  const int c = ::accept4(l, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(c, 0);
  auto peer = socket_peer_credentials(c);
  ASSERT_TRUE(peer.ok()) << peer.error().full();
  EXPECT_EQ(peer->pid(), child->pid);
  ASSERT_TRUE(wait_child(child->pid).ok());
  EXPECT_FALSE(peer->running());
  ::close(c);
  ::close(l);
}

}  // namespace
}  // namespace mirvane::platform
