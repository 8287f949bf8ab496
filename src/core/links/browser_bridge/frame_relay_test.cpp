// The bridge-to-browser relay, read back by a native-messaging frame
// reader as the browser reads it.
#include "core/links/browser_bridge/frame_relay.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace mirvane::core {
namespace {

// The frames in `bytes`, as a browser splits them; fails on a cut frame.
std::vector<std::string> read_frames(std::string_view bytes) {
  std::vector<std::string> out;
  while (!bytes.empty()) {
    uint32_t len = 0;
    // EXPECT_GE records a failure but does not stop the function, so the break after it is what
    // keeps memcpy from reading past a cut prefix.
    EXPECT_GE(bytes.size(), 4u);
    if (bytes.size() < 4) break;
    std::memcpy(&len, bytes.data(), 4);
    bytes.remove_prefix(4);
    EXPECT_GE(bytes.size(), len);
    out.emplace_back(bytes.substr(0, len));
    // substr clips to what is left, but remove_prefix must not go past the end. A cut body
    // therefore takes the remaining bytes and ends the loop.
    bytes.remove_prefix(std::min<size_t>(len, bytes.size()));
  }
  return out;
}

std::string drain(int fd) {
  std::string out;
  char buf[65536];
  // Returns only at end of input or on an error, so each write end of the pipe has to be closed
  // before a thread in here can be joined.
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  return out;
}

struct Relayed {
  std::vector<std::string> frames;
  std::string raw, log;
};

// Feeds `input` as the bridge's side of a connection, closed at its end.
Relayed relay(const std::string& input) {
  int bridge[2], out[2], log[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, bridge), 0);
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(log, O_CLOEXEC), 0);
  // Writes from its own thread because a socket buffer holds far less than the multi-megabyte
  // inputs below; a single thread would block before the relay began to read.
  std::thread feeder([&] {
    size_t at = 0;
    while (at < input.size()) {
      ssize_t n = ::write(bridge[1], input.data() + at, std::min<size_t>(input.size() - at, 100000));
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    ::close(bridge[1]);
  });
  Relayed r;
  // Both outputs are drained while the relay runs, since a full pipe would block its writes.
  std::thread reader([&] { r.raw = drain(out[0]); });
  std::thread log_reader([&] { r.log = drain(log[0]); });
  relay_bridge_lines(bridge[0], out[1], log[1]);
  ::close(out[1]);
  ::close(log[1]);
  // The two closes above give the drains their end of input. Joining the readers before them would
  // wait forever.
  feeder.join();
  reader.join();
  log_reader.join();
  ::close(bridge[0]);
  ::close(out[0]);
  ::close(log[0]);
  r.frames = read_frames(r.raw);
  return r;
}

// Trimming takes the carriage return and the wide space U+3000 from the ends but keeps the two
// spaces inside "a  b". Input that stops without a line feed still gives a frame.
TEST(FrameRelay, OneFramePerLine) {
  struct Case {
    std::string input;
    std::vector<std::string> frames;
  } cases[] = {
      {"{\"a\":1}\r\n", {"{\"a\":1}"}},
      {"\n \t \n{\"b\":2}\n", {"{\"b\":2}"}},
      {"  a  b \u3000\n", {"a  b"}},
      {"\u00e9\n", {"\u00e9"}},
      {"last without feed", {"last without feed"}},
      // A line that is not UTF-8 ends the relay; what came before stays.
      {"one\n\xff\ntwo\n", {"one"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(relay(c.input).frames, c.frames);
  }
  // Ten bytes give the prefix 0a 00 00 00 on a little-endian machine. The explicit size 4 is
  // needed because the literal's first zero byte would otherwise end the string.
  EXPECT_EQ(relay("0123456789\n").raw, std::string("\x0a\x00\x00\x00", 4) + "0123456789");
  // One character but two bytes in UTF-8: the length counts bytes.
  EXPECT_EQ(relay("\u00e9\n").raw.substr(0, 4), std::string("\x02\x00\x00\x00", 4));
}

// The limit itself passes: 1048576 bytes give a frame and 1048577 do not. "last" after the 5 MiB
// line shows that the relay finds the next line again after a drop.
TEST(FrameRelay, MessagesTheBrowserWouldRefuseAreDropped) {
  const std::string at_cap(kNativeMessageMax, 'a');
  const std::string over(kNativeMessageMax + 1, 'b');
  const std::string huge(5 * kNativeMessageMax, 'c');
  auto r = relay("first\n" + over + "\n" + at_cap + "\n" + huge + "\nlast\n");
  ASSERT_EQ(r.frames.size(), 3u);
  EXPECT_EQ(r.frames[0], "first");
  EXPECT_EQ(r.frames[1], at_cap);
  EXPECT_EQ(r.frames[2], "last");
  EXPECT_EQ(r.log,
            "mirvane-browser-host: dropped a message of 1048577 bytes (browsers take at most "
            "1048576 bytes)\n"
            "mirvane-browser-host: dropped a message of 5242880 bytes (browsers take at most "
            "1048576 bytes)\n");
}

}  // namespace
}  // namespace mirvane::core
