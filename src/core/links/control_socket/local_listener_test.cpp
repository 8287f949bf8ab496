// The loopback listener with real sockets: an accept that fails for want of
// descriptors is logged, and accepting resumes once there are some again.
#include "core/links/control_socket/local_listener.h"

#include "base/files.h"
#include "base/net/asio_names.h"
#include "platform/process.h"

#include "core/links/control_socket/control_client.h"
#include "core/links/control_socket/control_protocol.h"

#include "eventually.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>
#include <string>

namespace mirvane::core {
namespace {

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
      [](ControlRequest, LocalPeer) -> asio::awaitable<LocalReply> {
        co_return LocalReply{true, "served", {}};
      });
  ASSERT_TRUE(listener.ok()) << listener.error().full();
  // Served as usual first (so the listener has all it needs in place).
  auto first = control_call(listener->socket, std::nullopt, command_unit("devices"), "absent");
  ASSERT_TRUE(first.ok()) << first.error().full();
  EXPECT_EQ(*first, "served");
  CapturedStderr err;
  const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
  sockaddr_un to{};
  to.sun_family = AF_UNIX;
  std::strncpy(to.sun_path, listener->socket.path.c_str(), sizeof to.sun_path - 1);
  const int connected = ::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to);
  const bool logged = mirvane::testing::eventually([&] {
    return err.text().find("mirvane: local control listener: cannot accept connections: ") != std::string::npos;
  });
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_EQ(connected, 0);
  EXPECT_TRUE(logged) << err.text();

  // Once descriptors are back the waiting connection is served. When the
  // listener did take it but had no descriptor left to admit it, it dropped
  // it instead (that is what freed its descriptor): a new connection is then
  // served in its place.
  auto line = encode_request(listener->socket.token, std::nullopt, command_unit("devices"));
  ASSERT_TRUE(line.ok());
  std::string reply;
  if (::send(client, line->data(), line->size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line->size())) {
    char buf[512];
    for (ssize_t n; (n = ::read(client, buf, sizeof buf)) > 0;) reply.append(buf, size_t(n));
  }
  ::close(client);
  if (reply.empty()) {
    auto again = control_call(listener->socket, std::nullopt, command_unit("devices"), "absent");
    ASSERT_TRUE(again.ok()) << again.error().full();
    EXPECT_EQ(*again, "served");
  } else {
    if (reply.back() == '\n') reply.pop_back();
    auto decoded = decode_reply(reply);
    ASSERT_TRUE(decoded.ok()) << reply;
    EXPECT_TRUE(decoded->ok);
    EXPECT_EQ(decoded->text, "served");
  }
  local_listener_close(*listener, home.home() / "endpoint.json");
}

// An endpoint file that cannot be written fails the opening with the
// caller's text, and nothing is left listening or written.
TEST(LocalListener, AFailedPublicationSaysSoInTheCallersWords) {
  testing::TempHome home;
  // A folder (not empty) where the endpoint file would go: the socket
  // beside it binds, the record cannot replace it.
  const auto endpoint = home.home() / "endpoint.json";
  std::filesystem::create_directories(endpoint / "held");
  auto serve = [](ControlRequest, LocalPeer) -> asio::awaitable<LocalReply> {
    co_return LocalReply{true, "served", {}};
  };
  LocalListenerTexts texts;
  texts.publish = "could not publish endpoint.json";
  auto worded = local_listener_open(endpoint, serve, texts);
  ASSERT_FALSE(worded.ok());
  EXPECT_TRUE(worded.error().full().starts_with("could not publish endpoint.json: ")) << worded.error().full();
  EXPECT_FALSE(std::filesystem::exists(local_socket_path(endpoint)));
  auto bare = local_listener_open(endpoint, serve);
  ASSERT_FALSE(bare.ok());
  EXPECT_TRUE(bare.error().full().starts_with("cannot replace ")) << bare.error().full();
  EXPECT_FALSE(std::filesystem::exists(local_socket_path(endpoint)));
}

// A publication that fails on every attempt leaves no record of an earlier
// run behind: clients would read it and find nobody at its socket.
TEST(LocalListener, AFailedPublicationRemovesTheEarlierRunsRecord) {
  testing::TempHome home;
  const auto endpoint = home.home() / "endpoint.json";
  std::filesystem::create_directories(home.home());
  ASSERT_TRUE(base::write_file_atomic(endpoint, R"({"port":0,"token":"old","path":"/gone.sock"})").ok());
  auto serve = [](ControlRequest, LocalPeer) -> asio::awaitable<LocalReply> {
    co_return LocalReply{true, "served", {}};
  };
  // Files may not grow past a few bytes: every write of the record fails,
  // while the old record itself is already there.
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit tiny = saved;
  tiny.rlim_cur = 8;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
  auto opened = local_listener_open(endpoint, serve);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(opened.ok());
  EXPECT_FALSE(std::filesystem::exists(endpoint));
  EXPECT_FALSE(std::filesystem::exists(local_socket_path(endpoint)));
  // Nor any temporary file of the attempts.
  for (const auto& entry : std::filesystem::directory_iterator(home.home()))
    EXPECT_FALSE(entry.path().filename().string().starts_with("endpoint.json")) << entry.path();
}

// One request sent on a fresh connection to `path` by a separate process
// (run as `uid` when given): "<ok>|<text>", or "closed" when the listener
// closed without an answer.
std::string send_line(const std::filesystem::path& path, const std::string& line,
                     std::optional<int> uid = std::nullopt) {
  testing::TempDir dir;
  const auto in = dir.path() / "line";
  EXPECT_TRUE(base::write_file_atomic(in, line).ok());
  std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
  std::filesystem::permissions(in, std::filesystem::perms::all);
  const std::string code =
      "import json,os,socket,sys\n"
      "data=open(sys.argv[2],'rb').read()\n"
      "if sys.argv[3]: os.setuid(int(sys.argv[3]))\n"
      "s=socket.socket(socket.AF_UNIX)\ns.connect(sys.argv[1])\n"
      "try:\n  s.sendall(data)\nexcept OSError: pass\n"
      "d=b''\n"
      "try:\n"
      "  while not d.endswith(b'\\n'):\n"
      "    c=s.recv(65536)\n"
      "    if not c: break\n"
      "    d+=c\n"
      "except OSError: pass\n"
      "if not d: print('closed')\n"
      "else:\n  r=json.loads(d)\n  print(f\"{r['ok']}|{r['text']}\")\n";
  platform::ProcessSetup setup;
  setup.argv = {"/usr/bin/python3", "-c", code, path.string(), in.string(), uid ? std::to_string(*uid) : ""};
  auto run = platform::run_capture(setup, "");
  EXPECT_TRUE(run.ok());
  if (!run.ok()) return {};
  std::string out = run->out;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out.empty() ? "no answer: " + run->err : out;
}

asio::awaitable<LocalReply> served(ControlRequest req, LocalPeer peer) {
  co_return LocalReply{true, req.cmd + " from " + std::to_string(peer->pid() > 0), {}};
}

// Only a few KiB are read before the token is seen: a long line that does
// not carry it there is refused, the same line with it is read to its end.
TEST(LocalListener, ALongLineMustShowItsTokenFirst) {
  testing::TempHome home;
  std::filesystem::create_directories(home.home());
  const auto endpoint = home.home() / "endpoint.json";
  auto listener = local_listener_open(endpoint, served);
  ASSERT_TRUE(listener.ok()) << listener.error().full();
  const std::string token = listener->socket.token;
  const std::string pad(3 * kControlPreAuthBytes, 'x');
  struct Case {
    const char* name;
    std::string line;
    std::string want;
  } cases[] = {
      {"token first", "{\"token\":\"" + token + "\",\"cmd\":\"call\",\"method\":\"m\",\"params\":{\"pad\":\"" +
                          pad + "\"}}\n",
       "True|call from 1"},
      {"token first, spaced", "{ \"token\" : \"" + token +
                                  "\", \"cmd\": \"call\", \"method\": \"m\", \"params\": {\"pad\": \"" + pad + "\"}}\n",
       "True|call from 1"},
      {"short line, token last", "{\"cmd\":\"devices\",\"token\":\"" + token + "\"}\n", "True|devices from 1"},
      {"token after the first KiB", "{\"cmd\":\"call\",\"method\":\"m\",\"params\":{\"pad\":\"" + pad +
                                        "\"},\"token\":\"" + token + "\"}\n",
       "False|not a request from this Mirvane"},
      {"wrong token", "{\"token\":\"" + std::string(token.size(), '0') +
                          "\",\"cmd\":\"call\",\"method\":\"m\",\"params\":{\"pad\":\"" + pad + "\"}}\n",
       "False|not a request from this Mirvane"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(send_line(listener->socket.path, c.line), c.want);
  }
  local_listener_close(*listener, endpoint);
  EXPECT_FALSE(std::filesystem::exists(endpoint));
  EXPECT_FALSE(std::filesystem::exists(listener->socket.path));
}

// A JSON answer goes out as it is only to a request that asked for it; an
// older client's request gets it as text. Both read back, through the
// client's own reading, as the same text of every item.
TEST(LocalListener, AJsonAnswerGoesUnescapedOnlyWhenAsked) {
  testing::TempHome home;
  std::filesystem::create_directories(home.home());
  const auto endpoint = home.home() / "endpoint.json";
  std::string value = "[";
  for (int i = 0; i < 2000; ++i) value += (i ? "," : "") + std::string("\"item ") + std::to_string(i) + " \\\"q\\\"\\n\"";
  value += "]";
  auto listener = local_listener_open(endpoint, [value](ControlRequest req, LocalPeer) -> asio::awaitable<LocalReply> {
    co_return LocalReply{true, value, {}, req.cmd == "desktop"};
  });
  ASSERT_TRUE(listener.ok()) << listener.error().full();
  const std::string token = listener->socket.token;
  const std::string asks = "{\"token\":\"" + token + "\",\"reply\":\"json\",\"cmd\":\"desktop\",\"method\":\"m\",\"params\":{}}\n";
  const std::string older = "{\"token\":\"" + token + "\",\"cmd\":\"desktop\",\"method\":\"m\",\"params\":{}}\n";
  const std::string not_json = "{\"token\":\"" + token + "\",\"reply\":\"json\",\"cmd\":\"devices\"}\n";
  struct Case {
    const char* name;
    const std::string& line;
    std::string head;
  } cases[] = {
      {"asked", asks, "{\"ok\":true,\"json\":[\"item 0"},
      {"older client", older, "{\"ok\":true,\"text\":\"[\\\"item 0"},
      {"answer not marked JSON", not_json, "{\"ok\":true,\"text\":\"[\\\"item 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    std::strncpy(to.sun_path, listener->socket.path.c_str(), sizeof to.sun_path - 1);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    ASSERT_EQ(::send(client, c.line.data(), c.line.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.line.size()));
    std::string reply;
    char buf[4096];
    for (ssize_t n; (n = ::read(client, buf, sizeof buf)) > 0;) reply.append(buf, size_t(n));
    ::close(client);
    EXPECT_TRUE(reply.starts_with(c.head)) << reply.substr(0, 80);
    ASSERT_FALSE(reply.empty());
    EXPECT_EQ(reply.find('\n'), reply.size() - 1);
    reply.pop_back();
    auto decoded = decode_reply(reply);
    ASSERT_TRUE(decoded.ok()) << decoded.error().full();
    EXPECT_TRUE(decoded->text == value) << decoded->text.substr(0, 80);
  }
  // The client asks for it with every `desktop` command.
  auto called = control_call(listener->socket, std::nullopt, command_desktop("m", base::codec::Value()), "absent");
  ASSERT_TRUE(called.ok()) << called.error().full();
  EXPECT_TRUE(*called == value) << called->substr(0, 80);
  local_listener_close(*listener, endpoint);
}

// A peer of another user is closed before a byte is read, even where the
// socket's own mode would let it in; this user's peer is served.
TEST(LocalListener, APeerOfAnotherUserIsClosedUnanswered) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to start a process of another user";
  testing::TempDir dir;
  std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
  const auto endpoint = dir.path() / "endpoint.json";
  auto listener = local_listener_open(endpoint, served);
  ASSERT_TRUE(listener.ok()) << listener.error().full();
  struct stat st {};
  ASSERT_EQ(::stat(listener->socket.path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Opened up on purpose, so only the listener's own check stands.
  std::filesystem::permissions(listener->socket.path, std::filesystem::perms::all);
  auto line = encode_request(listener->socket.token, std::nullopt, command_unit("devices"));
  ASSERT_TRUE(line.ok());
  EXPECT_EQ(send_line(listener->socket.path, *line, 65534), "closed");
  EXPECT_EQ(send_line(listener->socket.path, *line), "True|devices from 1");
  local_listener_close(*listener, endpoint);
}

// Past the cap of connections served at once, a new one is closed at once;
// served again once the others have gone.
TEST(LocalListener, ConnectionsBeyondTheCapAreClosed) {
  testing::TempHome home;
  std::filesystem::create_directories(home.home());
  const auto endpoint = home.home() / "endpoint.json";
  auto listener = local_listener_open(endpoint, served);
  ASSERT_TRUE(listener.ok()) << listener.error().full();
  auto line = encode_request(listener->socket.token, std::nullopt, command_unit("devices"));
  ASSERT_TRUE(line.ok());
  std::vector<int> held;
  auto open_one = [&] {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    std::strncpy(to.sun_path, listener->socket.path.c_str(), sizeof to.sun_path - 1);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    return fd;
  };
  // Silent connections, each taken by the listener before the next (a
  // byte that is never followed by a line feed).
  for (int i = 0; i < kControlMaxConnections; ++i) {
    held.push_back(open_one());
    ASSERT_EQ(::write(held.back(), "{", 1), 1);
  }
  EXPECT_TRUE(mirvane::testing::eventually([&] {
    return send_line(listener->socket.path, *line) == "closed";
  }));
  for (int fd : held) ::close(fd);
  EXPECT_TRUE(mirvane::testing::eventually([&] {
    return send_line(listener->socket.path, *line) == "True|devices from 1";
  }));
  local_listener_close(*listener, endpoint);
}

}  // namespace
}  // namespace mirvane::core
