#include "platform/tcp_diag.h"

#include "local_listeners.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace mirvane::platform {
namespace {

uint64_t inode_of(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? st.st_ino : 0;
}

uint16_t own_port(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return ntohs(addr.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&addr)->sin_port
                                         : reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
}

int connect_to(int family, uint16_t port) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_storage addr{};
  socklen_t len;
  if (family == AF_INET) {
    auto* a = reinterpret_cast<sockaddr_in*>(&addr);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a->sin_port = htons(port);
    len = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_loopback;
    a->sin6_port = htons(port);
    len = sizeof *a;
  }
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A row as text, for comparing and printing whole answers.
std::string row_text(const TcpSocketRow& r) {
  return r.local.address + ":" + std::to_string(r.local.port) + " " + r.remote.address + ":" +
         std::to_string(r.remote.port) + " st=" + std::to_string(r.state) + " inode=" + std::to_string(r.inode);
}

// The rows of sockets some process holds: a connection of another test
// that once had the listener's port, now waiting out its close (no inode),
// may still be listed and may leave between two queries.
std::vector<TcpSocketRow> held(std::vector<TcpSocketRow> rows) {
  std::erase_if(rows, [](const TcpSocketRow& r) { return r.inode == 0; });
  return rows;
}

std::vector<std::string> texts(const std::vector<TcpSocketRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(row_text(r));
  std::sort(out.begin(), out.end());
  return out;
}

// Live connections of this process, looked up by their ports through the
// socket diagnostics and through the text tables: both answers are the
// same rows, and name exactly the sockets asked for.
TEST(TcpDiag, TheKernelsAnswerEqualsTheTextTablesOnLiveSockets) {
  for (int family : {AF_INET, AF_INET6}) {
    SCOPED_TRACE(family == AF_INET ? "IPv4" : "IPv6");
    const auto listener = testing::listen_on_loopback(family);
    ASSERT_GE(listener.fd, 0);
    // Two connections, so that a query by both ports has to pick one.
    const int c1 = connect_to(family, listener.port);
    const int c2 = connect_to(family, listener.port);
    ASSERT_GE(c1, 0);
    ASSERT_GE(c2, 0);
    const int a1 = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
    const int a2 = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(a1, 0);
    ASSERT_GE(a2, 0);
    const uint16_t p1 = own_port(c1);
    // The accepted ends, in either order.
    const std::vector<uint64_t> accepted = {inode_of(a1), inode_of(a2)};

    struct Case {
      const char* name;
      uint16_t local, remote;
      std::vector<uint64_t> inodes;  // sorted
      bool with_listener;
    };
    std::vector<uint64_t> all_accepted = accepted;
    std::sort(all_accepted.begin(), all_accepted.end());
    std::vector<uint64_t> server_side = all_accepted;
    server_side.push_back(inode_of(listener.fd));
    std::sort(server_side.begin(), server_side.end());
    const Case cases[] = {
        {"the client end of one connection", p1, listener.port, {inode_of(c1)}, false},
        {"the server's end of it", listener.port, p1, {}, false},
        {"every socket on the listener's port", listener.port, 0, server_side, true},
        {"a peer port nothing uses", listener.port, 1, {}, false},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const auto answered = query_tcp_sockets_netlink(c.local, c.remote);
      ASSERT_TRUE(answered.has_value()) << "the socket diagnostics did not answer";
      const auto read = query_tcp_sockets_text(c.local, c.remote);
      ASSERT_TRUE(read.has_value());
      const std::optional<std::vector<TcpSocketRow>> kernel = held(*answered), text = held(*read);
      EXPECT_EQ(texts(*kernel), texts(*text));
      std::vector<uint64_t> inodes;
      for (const auto& r : *kernel) {
        inodes.push_back(r.inode);
        EXPECT_EQ(r.local.port, c.local);
        EXPECT_TRUE(r.local.is_loopback()) << row_text(r);
        if (r.state == kTcpListen) {
          EXPECT_EQ(r.remote.port, 0);
        } else {
          EXPECT_TRUE(r.remote.is_loopback()) << row_text(r);
          EXPECT_EQ(r.state, 1u) << row_text(r);  // established
        }
      }
      std::sort(inodes.begin(), inodes.end());
      if (c.local == listener.port && c.remote == p1) {
        // The accepted socket whose peer is the first client.
        ASSERT_EQ(inodes.size(), 1u);
        EXPECT_NE(std::find(accepted.begin(), accepted.end(), inodes[0]), accepted.end());
      } else {
        EXPECT_EQ(inodes, c.inodes);
      }
      EXPECT_EQ(std::count_if(kernel->begin(), kernel->end(),
                              [](const TcpSocketRow& r) { return r.state == kTcpListen; }),
                c.with_listener ? 1 : 0);
      // The combined lookup answers the kernel's rows.
      const auto either = query_tcp_sockets(c.local, c.remote);
      ASSERT_TRUE(either.has_value());
      EXPECT_EQ(texts(held(*either)), texts(*kernel));
    }
    for (int fd : {a1, a2, c1, c2, listener.fd}) ::close(fd);
  }
}

}  // namespace
}  // namespace mirvane::platform
