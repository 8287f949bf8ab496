/*
 * Tests the table filter on fixed text, and the match of ports to processes on real listeners,
 * with a child process as the counterexample.
 */
#include "platform/listening_sockets.h"

#include "local_listeners.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

namespace mirvane::platform {
namespace {

TEST(ListeningSockets, TableRowsInListenStateOnly) {
  // Row 0 is listening (state 0A) on port 1F90, which is 4096 + 3840 + 144 = 8080. Row 1 is an
  // established connection (01) and is dropped. Row 2 is IPv6 on 0BB8, or 2816 + 176 + 8 = 3000.
  // Row 3 has a port that is not hexadecimal and row 4 is cut short, so neither adds a socket.
  const std::string table =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 4242 1 0 100 0 0 10 0\n"
      "   1: 0100007F:C350 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  1000        0 4343 1 0\n"
      "   2: 00000000000000000000000001000000:0BB8 00000000000000000000000000000000:0000 0A "
      "00000000:00000000 00:00000000 00000000  1000        0 77 1 0\n"
      "   3: 0100007F:ZZZZ 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 9 1 0\n"
      "   4: truncated\n";
  const auto got = listening_sockets_in_table(table);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].port, 8080);
  EXPECT_EQ(got[0].inode, 4242u);
  EXPECT_EQ(got[1].port, 3000);
  EXPECT_EQ(got[1].inode, 77u);
}

// A listener of this process, on IPv4 and on IPv6, is found among this
// process's sockets and not among a child's.
TEST(ListeningSockets, PortsHeldByTheseProcesses) {
  for (int family : {AF_INET, AF_INET6}) {
    SCOPED_TRACE(family);
    const auto listener = testing::listen_on_loopback(family);
    ASSERT_GE(listener.fd, 0);
    const int fd = listener.fd;
    const uint16_t port = listener.port;
    EXPECT_TRUE(listening_ports_of({::getpid()}).contains(port));
    ProcessSetup setup;
    // Sleeps far longer than the checks take, so the child is still there when its descriptors are
    // read; it has to be killed before the wait.
    setup.argv = {"sleep", "1000"};
    auto child = spawn_piped(setup, {StdioMode::null, StdioMode::null, StdioMode::null});
    ASSERT_TRUE(child.ok()) << child.error().full();
    EXPECT_FALSE(listening_ports_of({child->pid}).contains(port));
    signal_process(child->pid, SIGKILL);
    (void)wait_child(child->pid);
    ::close(fd);
    // Once its descriptor is closed, the port must be gone from this process too, which shows that
    // the answer is read afresh on each call.
    EXPECT_FALSE(listening_ports_of({::getpid()}).contains(port));
  }
}

}  // namespace
}  // namespace mirvane::platform
