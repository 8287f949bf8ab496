// control_call against a loopback stand-in for the service that answers
// one request as a test says: the reply in one write or in many small
// ones, with bytes after its line or closed without a line feed.
#include "core/links/control_socket/control_client.h"

#include "core/links/control_socket/control_protocol.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>

namespace mirvane::core {
namespace {

// Listens on a loopback port; serve() accepts one connection, reads its
// request line, writes `reply` in parts of `part` bytes and closes.
class StandInService {
 public:
  StandInService() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(fd_, 1), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~StandInService() {
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  uint16_t port() const { return port_; }

  void serve(std::string reply, size_t part) {
    thread_ = std::thread([this, reply = std::move(reply), part] {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      char ch = 0;
      while (::read(c, &ch, 1) == 1 && ch != '\n') {
      }
      for (size_t at = 0; at < reply.size();) {
        const ssize_t n = ::send(c, reply.data() + at, std::min(part, reply.size() - at), MSG_NOSIGNAL);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
      }
      ::close(c);
    });
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

// A text of `size` bytes that is not one byte repeated.
std::string long_text(size_t size) {
  std::string text(size, 'a');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 991) % 26);
  return text;
}

// Replies of every size up to several megabytes, sent at once or in small
// parts, with or without bytes after their line or a line feed at all,
// come back whole and exact; a refusal comes back as its error.
TEST(ControlCall, ReadsEveryReplyWholeHoweverItArrives) {
  struct Case {
    const char* what;
    size_t size;
    size_t part;
    std::string after;
    bool ok;
  };
  const Case cases[] = {
      {"empty", 0, 4096, "\n", true},
      {"small", 100, 4096, "\n", true},
      {"just over a read", 70 * 1024, 1 << 20, "\n", true},
      {"megabytes at once", 6 << 20, 6 << 20, "\n", true},
      {"megabytes in small parts", 3 << 20, 1000, "\n", true},
      {"bytes after the line", 200 * 1024, 7000, "\n{\"ok\":true,\"text\":\"next\"}\n", true},
      {"closed without a line feed", 300 * 1024, 5000, "", true},
      {"refused", 50, 4096, "\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StandInService service;
    const std::string text = long_text(c.size);
    service.serve(encode_reply(c.ok, text) + c.after, c.part);
    ControlSocket to;
    to.port = service.port();
    to.token = "t";
    auto got = control_call(to, std::nullopt, command_unit("devices"), "absent");
    if (c.ok) {
      ASSERT_TRUE(got.ok()) << got.error().full();
      EXPECT_EQ(got->size(), text.size());
      EXPECT_TRUE(*got == text);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().full(), text);
    }
  }
}

}  // namespace
}  // namespace mirvane::core
