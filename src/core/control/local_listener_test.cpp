// The loopback listener with real sockets: an accept that fails for want of
// descriptors is logged, and accepting resumes once there are some again.
#include "core/control/local_listener.h"

#include "base/files.h"

#include "core/control/control_client.h"
#include "core/control/control_protocol.h"

#include "eventually.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace mirvane::core {
namespace {

namespace asio = boost::asio;

// Standard error sent into a pipe for the test's lifetime.
class CapturedStderr {
 public:
  CapturedStderr() {
    EXPECT_EQ(::pipe2(fds_, O_CLOEXEC | O_NONBLOCK), 0);
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(fds_[1], STDERR_FILENO);
  }
  ~CapturedStderr() {
    ::dup2(saved_, STDERR_FILENO);
    for (int fd : {saved_, fds_[0], fds_[1]}) ::close(fd);
  }
  // What arrived so far.
  const std::string& text() {
    char buf[4096];
    for (ssize_t n; (n = ::read(fds_[0], buf, sizeof buf)) > 0;) text_.append(buf, size_t(n));
    return text_;
  }

 private:
  int fds_[2] = {-1, -1};
  int saved_ = -1;
  std::string text_;
};

TEST(LocalListener, AcceptErrorIsLoggedAndAcceptingResumes) {
  testing::TempHome home;
  std::filesystem::create_directories(home.home());
  auto listener = local_listener_open(
      home.home() / "endpoint.json",
      [](ControlRequest, uint16_t, uint16_t) -> asio::awaitable<LocalReply> {
        co_return LocalReply{true, "served", {}};
      });
  ASSERT_TRUE(listener.ok()) << listener.error().full();
  // Served as usual first (so the listener has all it needs in place).
  auto first = control_call(listener->socket, std::nullopt, command_unit("devices"), "absent");
  ASSERT_TRUE(first.ok()) << first.error().full();
  EXPECT_EQ(*first, "served");
  CapturedStderr err;
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);
  // A listener that never answers fails the test instead of hanging it.
  timeval wait{60, 0};
  ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);

  // No descriptor left for the listener's side of the connection.
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(probe, 0);
  ::close(probe);
  struct rlimit low = saved;
  low.rlim_cur = static_cast<rlim_t>(probe);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(listener->socket.port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int connected = ::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to);
  const bool logged = mirvane::testing::eventually([&] {
    return err.text().find("mirvane: local control listener accept error: ") != std::string::npos;
  });
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_EQ(connected, 0);
  EXPECT_TRUE(logged) << err.text();

  // The same connection is taken once descriptors are back.
  auto line = encode_request(listener->socket.token, std::nullopt, command_unit("devices"));
  ASSERT_TRUE(line.ok());
  ASSERT_EQ(::write(client, line->data(), line->size()), static_cast<ssize_t>(line->size()));
  std::string reply;
  char buf[512];
  for (ssize_t n; (n = ::read(client, buf, sizeof buf)) > 0;) reply.append(buf, size_t(n));
  ::close(client);
  if (!reply.empty() && reply.back() == '\n') reply.pop_back();
  auto decoded = decode_reply(reply);
  ASSERT_TRUE(decoded.ok()) << reply;
  EXPECT_TRUE(decoded->ok);
  EXPECT_EQ(decoded->text, "served");
  local_listener_close(*listener, home.home() / "endpoint.json");
}

// An endpoint file that cannot be written fails the opening with the
// caller's text, and nothing is left listening or written.
TEST(LocalListener, AFailedPublicationSaysSoInTheCallersWords) {
  testing::TempHome home;
  std::filesystem::create_directories(home.home());
  ASSERT_TRUE(base::write_file_atomic(home.home() / "file", "x").ok());
  const auto endpoint = home.home() / "file" / "endpoint.json";
  auto serve = [](ControlRequest, uint16_t, uint16_t) -> asio::awaitable<LocalReply> {
    co_return LocalReply{true, "served", {}};
  };
  LocalListenerTexts texts;
  texts.publish = "could not publish endpoint.json";
  auto worded = local_listener_open(endpoint, serve, texts);
  ASSERT_FALSE(worded.ok());
  EXPECT_TRUE(worded.error().full().starts_with("could not publish endpoint.json: ")) << worded.error().full();
  auto bare = local_listener_open(endpoint, serve);
  ASSERT_FALSE(bare.ok());
  EXPECT_TRUE(bare.error().full().starts_with("cannot create ")) << bare.error().full();
}

}  // namespace
}  // namespace mirvane::core
