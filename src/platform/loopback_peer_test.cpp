// The holder of a loopback connection's other end, with real child
// processes of this test connecting to it.
#include "platform/loopback_peer.h"

#include "eventually.h"
#include "killed_child.h"
#include "local_listeners.h"
#include "platform/process_tree.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace mirvane::platform {
namespace {

using testing::KilledChild;

// Accepts one connection on `listener`: its descriptor and the peer's port.
std::pair<int, uint16_t> accept_one(int listener) {
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  const int conn = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
  EXPECT_GE(conn, 0);
  return {conn, ntohs(peer.sin_port)};
}

// A shell that connects to `port` from a subshell of its own and waits: the
// subshell, not the shell, holds the socket.
std::vector<std::string> connecting_tree(uint16_t port) {
  return {"/bin/bash", "-c",
          "( exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(port) + "; exec sleep 300 ) ; :"};
}

TEST(LoopbackPeer, TheHolderIsFoundInsideTheTreeAndNowhereElse) {
  const auto l = testing::listen_on_loopback();
  ASSERT_GE(l.fd, 0);
  KilledChild tree(connecting_tree(l.port), {});
  KilledChild bystander({"/bin/sleep", "300"}, {});
  auto [conn, peer_port] = accept_one(l.fd);
  ASSERT_GE(conn, 0);

  const auto inode = loopback_peer_socket(peer_port, l.port);
  ASSERT_TRUE(inode.has_value());
  EXPECT_EQ(process_holds_socket(tree.pid, *inode), SocketHolding::no);
  EXPECT_EQ(process_holds_socket(bystander.pid, *inode), SocketHolding::no);

  // The subshell under the shell holds it.
  const TreePeer found = loopback_peer_in_tree(peer_port, l.port, tree.pid);
  ASSERT_EQ(found.kind, TreePeer::Kind::inside);
  EXPECT_NE(found.pid, tree.pid);
  const auto below = process_descendants(tree.pid);
  EXPECT_NE(std::find(below.begin(), below.end(), found.pid), below.end());
  EXPECT_EQ(process_holds_socket(found.pid, *inode), SocketHolding::yes);

  // Seen from a tree that does not hold it.
  EXPECT_EQ(loopback_peer_in_tree(peer_port, l.port, bystander.pid).kind, TreePeer::Kind::outside);
  // This process's own connection, seen from the child's tree.
  const int mine = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(l.port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(mine, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  auto [mine_accepted, mine_port] = accept_one(l.fd);
  EXPECT_EQ(loopback_peer_in_tree(mine_port, l.port, tree.pid).kind, TreePeer::Kind::outside);
  const TreePeer self = loopback_peer_in_tree(mine_port, l.port, ::getpid());
  EXPECT_EQ(self.kind, TreePeer::Kind::inside);
  EXPECT_EQ(self.pid, ::getpid());

  ::close(mine_accepted);
  ::close(mine);
  ::close(conn);
  ::close(l.fd);
}

// What cannot be vouched for is told apart from a process outside the tree.
TEST(LoopbackPeer, APeerThatCannotBeFoundIsUntraced) {
  const auto l = testing::listen_on_loopback();
  ASSERT_GE(l.fd, 0);
  // No connection on this pair of ports.
  EXPECT_EQ(loopback_peer_socket(1, l.port), std::nullopt);
  EXPECT_EQ(loopback_peer_in_tree(1, l.port, ::getpid()).kind, TreePeer::Kind::untraced);
  // A peer that has closed its end: its socket is no one's any more.
  {
    KilledChild quick({"/bin/bash", "-c", "exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(l.port)}, {});
    ASSERT_TRUE(wait_child(quick.pid).ok());
    quick.pid = -1;
  }
  auto [conn, peer_port] = accept_one(l.fd);
  ASSERT_GE(conn, 0);
  EXPECT_EQ(loopback_peer_in_tree(peer_port, l.port, ::getpid()).kind, TreePeer::Kind::untraced);
  // No tree at all.
  EXPECT_EQ(loopback_peer_in_tree(peer_port, l.port, 0).kind, TreePeer::Kind::untraced);
  ::close(conn);
  ::close(l.fd);
}

}  // namespace
}  // namespace mirvane::platform
