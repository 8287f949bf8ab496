#include "platform/tcp_table.h"

#include "local_listeners.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace mirvane::platform {
namespace {

TEST(TcpTable, RowsOfBothFamilies) {
  const std::string table =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 4242 1 0 100 0 0 10 0\n"
      "   1: 0100007F:C350 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  1000        0 0 1 0\n"
      "   2: 00000000000000000000000001000000:0BB8 00000000000000000000000000000000:0000 0A "
      "00000000:00000000 00:00000000 00000000  1000        0 77 1 0\n"
      "   3: 0100007F:ZZZZ 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 9 1 0\n"
      "   4: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 x 1 0\n"
      "   5: truncated\n";
  const auto rows = parse_tcp_table(table);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].local.address, "0100007F");
  EXPECT_EQ(rows[0].local.port, 8080);
  EXPECT_EQ(rows[0].remote.port, 0);
  EXPECT_EQ(rows[0].state, kTcpListen);
  EXPECT_EQ(rows[0].inode, 4242u);
  // A connection whose socket no process holds any more keeps inode 0.
  EXPECT_EQ(rows[1].local.port, 50000);
  EXPECT_EQ(rows[1].remote.port, 8080);
  EXPECT_EQ(rows[1].state, 1u);
  EXPECT_EQ(rows[1].inode, 0u);
  EXPECT_EQ(rows[2].local.port, 3000);
  EXPECT_EQ(rows[2].inode, 77u);
}

TEST(TcpTable, LoopbackAddresses) {
  struct Case {
    const char* address;
    bool loopback;
  };
  const Case cases[] = {
      {"0100007F", true},   // 127.0.0.1
      {"0302017f", true},   // 127.1.2.3
      {"0100000A", false},  // 10.0.0.1
      {"00000000", false},  // 0.0.0.0
      {"00000000000000000000000001000000", true},   // ::1
      {"0000000000000000FFFF00000100007F", true},   // ::ffff:127.0.0.1
      {"0000000000000000FFFF00000100000A", false},  // ::ffff:10.0.0.1
      {"00000000000000000000000000000000", false},  // ::
      {"7F", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ((TcpEndpoint{c.address, 1}.is_loopback()), c.loopback);
  }
}

// A connection of this process shows in the live tables from both of its
// ends, each row naming the socket's inode.
TEST(TcpTable, LiveTablesShowOurConnection) {
  const auto listener = testing::listen_on_loopback();
  ASSERT_GE(listener.fd, 0);
  const int l = listener.fd;
  const uint16_t port = listener.port;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  socklen_t len = sizeof addr;
  const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::connect(c, reinterpret_cast<sockaddr*>(&addr), len), 0);
  sockaddr_in mine{};
  len = sizeof mine;
  ASSERT_EQ(::getsockname(c, reinterpret_cast<sockaddr*>(&mine), &len), 0);
  const uint16_t client_port = ntohs(mine.sin_port);
  struct stat lst {}, cst {};
  ASSERT_EQ(::fstat(l, &lst), 0);
  ASSERT_EQ(::fstat(c, &cst), 0);

  const auto rows = read_tcp_tables();
  ASSERT_TRUE(rows.has_value());
  auto find = [&](auto&& match) { return std::find_if(rows->begin(), rows->end(), match); };
  auto listening = find([&](const TcpSocketRow& r) { return r.inode == lst.st_ino; });
  ASSERT_NE(listening, rows->end());
  EXPECT_EQ(listening->state, kTcpListen);
  EXPECT_EQ(listening->local.port, port);
  EXPECT_TRUE(listening->local.is_loopback());
  auto client = find([&](const TcpSocketRow& r) { return r.inode == cst.st_ino; });
  ASSERT_NE(client, rows->end());
  EXPECT_EQ(client->local.port, client_port);
  EXPECT_EQ(client->remote.port, port);
  EXPECT_TRUE(client->remote.is_loopback());
  ::close(c);
  ::close(l);
}

}  // namespace
}  // namespace mirvane::platform
