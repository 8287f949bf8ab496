// The extension bridge of a real `mirvane serve`: raw loopback clients
// speaking the bridge protocol, the native-messaging host between frames
// and a stand-in bridge, and a stand-in extension (a Python script that
// starts the host through the installed launcher, as a browser does) that
// `mirvane browser ... --mode user` drives end to end.
#include "base/codec/codec.h"
#include "base/files.h"
#include "chromium_lock.h"
#include "log_stamps.h"
#include "control_recorder.h"
#include "serve_child.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace mirvane {
namespace {

namespace codec = base::codec;
namespace fs = std::filesystem;
using testing::ChildRun;

// Milliseconds, so one minute for a single poll(). LineClient::line starts it anew for each chunk:
// it limits the silence between chunks, not the time for a whole line.
constexpr int kWaitMs = 60000;

// Gives the compact text of a value, so that members, their order and their values can be compared
// as one string.
std::string text_of(const codec::Value& v) {
  codec::TextWriter w;
  w.value(v);
  return w.take();
}

// What browser-bridge.json publishes: the loopback port, and the token a client has to send in its
// first line.
struct Endpoint {
  uint16_t port = 0;
  std::string token;
};

// The file must exist and hold both fields, as the results are taken without a check;
// BridgeServe::start waits for the file before it calls this.
Endpoint read_endpoint(const fs::path& home) {
  auto v = codec::parse_value(base::read_file(home / "browser-bridge.json").value()).value();
  return {static_cast<uint16_t>(v.find("port")->as_u64()), v.find("token")->as_string()};
}

// One loopback connection, line by line.
class LineClient {
 public:
  // gtest's ASSERT macros cannot be used in a constructor, so a failed connect is recorded with
  // EXPECT and the object lives on.
  explicit LineClient(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
  }
  // Takes over a descriptor that is already connected, as FakeBridge::accept hands it out, and
  // closes it at the end.
  explicit LineClient(int fd) : fd_(fd) {}
  ~LineClient() { close(); }
  // A copy would close the same descriptor a second time.
  LineClient(const LineClient&) = delete;
  LineClient& operator=(const LineClient&) = delete;

  void send(std::string_view text) {
    // send() may take just a part of the text, so what it took is dropped and the loop goes on
    // with the rest. An error ends it quietly; a test notices a closed connection through line().
    while (!text.empty()) {
      // MSG_NOSIGNAL turns writing to a closed peer into an error result; without it SIGPIPE would
      // end the test program.
      ssize_t n = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      text.remove_prefix(static_cast<size_t>(n));
    }
  }
  // The next line without its line feed; none at the end of the stream.
  std::optional<std::string> line() {
    // Looks into the buffer before reading, because one recv() can bring several lines. From
    // "a\nb\nc" the first call returns "a" and the second "b"; "c" waits in buf_ for its line
    // feed, and if the stream ends first it is not returned.
    for (;;) {
      if (size_t nl = buf_.find('\n'); nl != std::string::npos) {
        std::string out = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return out;
      }
      pollfd p{fd_, POLLIN, 0};
      // Silence is a failure of the test, unlike the end of the stream below, which several tests
      // expect.
      if (::poll(&p, 1, kWaitMs) <= 0) {
        ADD_FAILURE() << "no line in time";
        return std::nullopt;
      }
      char chunk[65536];
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      // Zero is an orderly close and a negative result an error such as a reset; both count as the
      // end of the stream.
      if (n <= 0) return std::nullopt;
      buf_.append(chunk, static_cast<size_t>(n));
    }
  }
  // Tests close early and the destructor calls this again, so fd_ becomes -1 to keep a reused
  // descriptor number from being closed.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  std::string buf_;
};

// A real service under an automation policy that the test chooses. Tests reach it from two sides:
// as a user through mirvane(), which runs the command line, and as an extension through sockets
// opened with endpoint_. Nothing runs until start() is called.
class BridgeServe : public ::testing::Test {
 protected:
  // The order matters: the policy is written before the service starts, and the endpoint is read
  // last. The service being ready does not yet mean that browser-bridge.json is there, so the file
  // is waited for separately.
  void start(std::string_view policy) {
    fs::create_directories(home_.home());
    ASSERT_TRUE(base::write_file_atomic(home_.home() / "automation.json", policy).ok());
    serve_.emplace(home_);
    ASSERT_TRUE(serve_->wait_ready()) << serve_->err();
    ASSERT_TRUE(testing::poll_until([&] { return fs::exists(home_.home() / "browser-bridge.json"); }))
        << serve_->err();
    endpoint_ = read_endpoint(home_.home());
  }
  ChildRun mirvane(std::vector<std::string> args) { return testing::run_mirvane(std::move(args), env_); }
  codec::Value status() {
    ChildRun r = mirvane({"browser", "status", "--json"});
    EXPECT_EQ(r.code, 0) << r.err;
    auto v = codec::parse_value(r.out);
    return v.ok() ? std::move(v).value() : codec::Value();
  }
  // A missing or non-boolean field counts as not connected, which lets tests poll this while the
  // state changes.
  bool connected() {
    const codec::Value s = status();
    const codec::Value* c = s.find("extension_connected");
    return c && c->is_bool() && c->as_bool();
  }
  // A client that passed the token check and said hello.
  std::unique_ptr<LineClient> registered(std::string_view hello) {
    // The token has to be the first line and the hello comes after it. Waiting for the welcome
    // makes sure that the service has taken the hello before the caller goes on.
    auto c = std::make_unique<LineClient>(endpoint_.port);
    c->send(R"({"token":")" + endpoint_.token + "\"}\n");
    c->send(std::string(hello) + "\n");
    auto welcome = c->line();
    EXPECT_TRUE(welcome && welcome->starts_with(R"({"type":"welcome","protocol":1,)")) << welcome.value_or("");
    return c;
  }

  // Declared first and so destroyed last: env_ is built from it, and the service in serve_ runs
  // inside it until its own destructor.
  testing::TempHome home_;
  testing::ChildEnv env_ = testing::child_env(home_);
  std::optional<testing::ServeChild> serve_;
  Endpoint endpoint_;
};

TEST_F(BridgeServe, EndpointFileAndWhatTheListenerRefuses) {
  start(R"({"browser_use_enabled":true,"blocked_sites":["https://bad.example","https://worse.example"]})");
  const fs::path file = home_.home() / "browser-bridge.json";
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The token in this file admits a client, so just the owner may read or write it. The mask drops
  // the file type bits of st_mode.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string text = base::read_file(file).value();
  // regex_match has to cover the whole text, so an extra field or a line feed at the end fails
  // too.
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\{"port":[0-9]+,"token":"[0-9a-f]{32}"\})"))) << text;

  // A wrong, numeric or missing token, or no JSON at all: closed without a
  // word.
  for (const std::string first : {R"({"token":"0123456789abcdef0123456789abcdef"})", R"({"token":7})",
                                  R"({"type":"hello","protocol":1})", "not json", ""}) {
    // A new connection for each try, as the service hangs up on a refused one. The hello goes
    // along with it: a service that skipped the bad line and read on would answer with a welcome,
    // and the check for the end of the stream would fail.
    LineClient c(endpoint_.port);
    c.send(first + "\n" + R"({"type":"hello","protocol":1})" + "\n");
    EXPECT_EQ(c.line(), std::nullopt) << first;
  }
  EXPECT_FALSE(connected());

  // Another protocol gets the welcome (with the blocked sites, in order)
  // and the connection ends.
  for (const std::string hello : {R"({"type":"hello","protocol":2})", R"({"type":"hello"})",
                                  R"({"type":"hello","protocol":1.0})"}) {
    // The three hellos carry another number, no protocol at all, and 1.0, which equals 1 in value
    // but is not written as an integer.
    LineClient c(endpoint_.port);
    c.send(R"({"token":")" + endpoint_.token + "\"}\n" + hello + "\n");
    EXPECT_EQ(c.line(), std::optional<std::string>(
                            R"({"type":"welcome","protocol":1,"blocked_origins":["https://bad.example","https://worse.example"]})"))
        << hello;
    // The welcome was the one line. This call has to find the end of the stream; mere silence
    // would be recorded as a failure by line().
    EXPECT_EQ(c.line(), std::nullopt) << hello;
  }
  EXPECT_FALSE(connected());
}

// The steps share one service and build on each other: `first` says hello and answers two calls
// with errors, `second` replaces it and answers one, then leaves during another, and the last call
// finds no extension.
TEST_F(BridgeServe, CallsResultsAndTheEndOfAConnection) {
  start(R"({"browser_use_enabled":true})");
  // Lines the session skips before the hello.
  auto first = std::make_unique<LineClient>(endpoint_.port);
  // After the right token come an empty line, a blank one, broken JSON, a type that is a number,
  // an unknown type and a result nobody waits for. The hello has spaces around it and ends in
  // CRLF, and still has to count.
  first->send(R"({"token":")" + endpoint_.token + "\"}\n\n   \nnot json\n" +
              R"({"type":7})" "\n" R"({"type":"other"})" "\n" R"({"type":"result","id":"nope","result":1})" "\n" +
              R"( {"type":"hello","protocol":1} )" "\r\n");
  auto welcome = first->line();
  ASSERT_EQ(welcome, std::optional<std::string>(R"({"type":"welcome","protocol":1,"blocked_origins":[]})"));
  const codec::Value s = status();
  const codec::Value* ext = s.find("extension");
  ASSERT_TRUE(ext && ext->is_object()) << text_of(s);
  // The hello named neither a browser nor a version, so "chrome" and "0.0.0" are the defaults. A
  // present time in milliseconds since 1970 has thirteen digits.
  EXPECT_TRUE(std::regex_match(text_of(*ext), std::regex(
      R"(\{"browser":"chrome","extension_version":"0\.0\.0","protocol":1,"connected_at_ms":[0-9]{13}\})")))
      << text_of(*ext);

  // A call as the extension receives it; an error it cannot read comes
  // back as "failed" with the error's JSON text.
  auto call = std::async(std::launch::async, [&] { return mirvane({"browser", "tabs", "--mode", "user"}); });
  // The command blocks until the extension answers, so it runs on another thread while this one
  // plays the extension. The answer has to be sent before call.get(), or both sides would wait for
  // each other.
  auto line = first->line();
  ASSERT_TRUE(line);
  // Captures the id, which the answer has to carry back. The session is "default" because the
  // command named none.
  const std::regex call_shape(
      R"re(\{"type":"call","id":"([0-9a-f]{32})","tool":"browser_tabs","args":\{"_sites":\[\]\},"session":"default"\})re");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(*line, m, call_shape)) << *line;
  const std::string id = m[1];
  first->send(R"({"type":"result","id":")" + id + R"(","error":"boom"})" "\n");
  ChildRun failed = call.get();
  EXPECT_EQ(failed.code, 1);
  EXPECT_NE(failed.err.find(R"(failed: "boom")"), std::string::npos) << failed.err;

  // A readable error passes through with its code; a second result for
  // the same id changes nothing.
  call = std::async(std::launch::async, [&] { return mirvane({"browser", "tabs", "--mode", "user"}); });
  line = first->line();
  ASSERT_TRUE(line && std::regex_match(*line, m, call_shape)) << line.value_or("");
  // A new call needs a new id; with a reused one, a late result for the first call could be taken
  // for the answer to the second.
  ASSERT_NE(std::string(m[1]), id);
  // Both results leave in one send, so the second is right behind the first. The command must
  // still fail with the error, not succeed with the empty tab list.
  first->send(R"({"type":"result","id":")" + std::string(m[1]) +
              R"(","error":{"code":"no_tab","message":"gone","origin":null,"state":{"n":1}}})" "\n" +
              R"({"type":"result","id":")" + std::string(m[1]) + R"(","result":{"tabs":[]}})" "\n");
  failed = call.get();
  EXPECT_EQ(failed.code, 1);
  EXPECT_NE(failed.err.find("no_tab: gone"), std::string::npos) << failed.err;

  // A second extension takes over; the first one's end leaves it in place.
  auto second = registered(R"({"type":"hello","protocol":1,"browser":"edge","extension_version":"2.0"})");
  // Closed after `second` was welcomed, so the end of an old connection meets a newer
  // registration. The next call has to arrive at `second`.
  first->close();
  call = std::async(std::launch::async, [&] { return mirvane({"browser", "tabs", "--mode", "user", "--json"}); });
  line = second->line();
  ASSERT_TRUE(line && std::regex_match(*line, m, call_shape)) << line.value_or("");
  // A null error beside a result counts as success.
  second->send(R"({"type":"result","id":")" + std::string(m[1]) + R"(","error":null,"result":{"tabs":[]}})" "\n");
  ChildRun ok = call.get();
  EXPECT_EQ(ok.code, 0) << ok.err;
  // Compared as parsed values, so the layout does not matter. The extension sent just the tabs;
  // "mode" is added on Mirvane's side.
  EXPECT_EQ(codec::parse_value(ok.out).value(), codec::parse_value(R"({"tabs":[],"mode":"user"})").value()) << ok.out;
  EXPECT_EQ(status().find("extension")->find("browser")->as_string(), "edge");

  // The current extension goes while a call waits: the call fails at once.
  call = std::async(std::launch::async, [&] { return mirvane({"browser", "tabs", "--mode", "user"}); });
  // Reading the call first makes sure that it is waiting at the extension. Closing sooner would
  // test a call without an extension, which is the case at the end.
  ASSERT_TRUE(second->line());
  second->close();
  failed = call.get();
  EXPECT_EQ(failed.code, 1);
  EXPECT_NE(failed.err.find("failed: browser extension disconnected"), std::string::npos) << failed.err;
  EXPECT_TRUE(testing::poll_until([&] { return !connected(); }));
  ChildRun none = mirvane({"browser", "tabs", "--mode", "user"});
  EXPECT_NE(none.err.find("extension_not_connected: Mirvane Browser Extension is not connected."), std::string::npos)
      << none.err;
}

// A stand-in for the bridge listener: publishes browser-bridge.json in
// `home`, takes one connection and keeps its lines.
class FakeBridge {
 public:
  // The port is left at zero, so the system picks a free one and getsockname tells which. The file
  // is written after listen(), so a host that reads it can connect at once. Its token is the fixed
  // "tok" that the host tests expect as the first line.
  explicit FakeBridge(const fs::path& home) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(fd_, 4), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    fs::create_directories(home);
    EXPECT_TRUE(base::write_file_atomic(home / "browser-bridge.json",
                                        "{\"port\":" + std::to_string(port_) + ",\"token\":\"tok\"}\n")
                    .ok());
  }
  ~FakeBridge() {
    if (fd_ >= 0) ::close(fd_);
  }
  uint16_t port() const { return port_; }
  // The accepted connection.
  std::unique_ptr<LineClient> accept() {
    // A host that does not connect gives a null pointer after the wait instead of a hanging test,
    // so callers check the result before using it.
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, kWaitMs) <= 0) return nullptr;
    return std::make_unique<LineClient>(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
  }
  // The file stays behind and names a port where nobody listens any more, which is what a stale
  // endpoint looks like to the host.
  void close() {
    ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// Four length bytes, the lowest first, then the body. The length counts bytes: "7" becomes 01 00
// 00 00 37.
std::string frame(std::string_view body) {
  const auto n = static_cast<uint32_t>(body.size());
  std::string out{static_cast<char>(n & 0xff), static_cast<char>((n >> 8) & 0xff),
                  static_cast<char>((n >> 16) & 0xff), static_cast<char>((n >> 24) & 0xff)};
  return out.append(body);
}

// How the host process ended, and the lines the bridge got from it, the token line included.
struct HostRun {
  ChildRun run;
  std::vector<std::string> lines;
};

// Runs the host with `input` on its standard input against a stand-in
// bridge and collects what reached the bridge.
HostRun run_host(const testing::TempHome& home, const std::string& input) {
  // Made before the host starts, because the host looks for browser-bridge.json in this home.
  FakeBridge bridge(home.home());
  HostRun out;
  // Reads on its own thread because run_capture() returns when the host has ended. With nobody
  // reading, the host would block in its write as soon as a large line had filled the socket
  // buffers.
  std::thread reader([&] {
    auto c = bridge.accept();
    ASSERT_TRUE(c);
    while (auto line = c->line()) out.lines.push_back(std::move(*line));
  });
  platform::ProcessSetup setup;
  // A browser passes the origin of the calling extension as an argument. Other tests here leave it
  // out, and the host runs either way.
  setup.argv = {MIRVANE_EXE, "__browser-host", "chrome-extension://x/"};
  setup.env = testing::child_env(home);
  auto r = platform::run_capture(setup, input, std::chrono::seconds(300));
  EXPECT_TRUE(r.ok());
  if (r.ok()) out.run = {r->status.code, r->out, r->err};
  // The reader fills out.lines until the host's connection ends, so it has to be joined before
  // `out` is returned.
  reader.join();
  return out;
}

TEST(BrowserHost, RelaysFramesAsCompactLinesAndRefusesBadFrames) {
  testing::TempHome home;
  const std::string host = "mirvane-browser-host: ";
  // Two bytes less than 32 MiB leave room for the quotes: the framed JSON string is exactly
  // 33554432 bytes, the longest body expected to pass.
  const std::string big(32 * 1024 * 1024 - 2, 'x');
  // Input that ends before or inside the length bytes is a normal end with code 0; ending inside
  // the body is an error. `[1,2,3]` makes a frame of 11 bytes, and cut to 7 it keeps 3 of its 7
  // body bytes. The length 01 00 00 02 is 33554433, one above the limit, and is refused although
  // just two bytes follow.
  const struct {
    std::string input;
    int code;
    std::string err_start;
    std::vector<std::string> lines;
  } cases[] = {
      {"", 0, "", {}},
      {std::string("\x05\x00", 2), 0, "", {}},
      {frame("{ \"b\" : [1, 2],\n  \"a\": \"\xc3\xa9 x\" }") + frame("7"), 0, "", {R"({"b":[1,2],"a":"é x"})", "7"}},
      {frame(""), 1, host + "native messaging frame length out of bounds: 0\n", {}},
      {frame("{}").replace(0, 4, std::string("\x01\x00\x00\x02", 4)), 1,
       host + "native messaging frame length out of bounds: 33554433\n", {}},
      {frame("[1,2,3]").substr(0, 7), 1, host, {}},
      {frame("{\"a\":"), 1, host + "invalid JSON from extension: ", {}},
      {frame("\"" + big + "\""), 0, "", {"\"" + big + "\""}},
  };
  for (const auto& c : cases) {
    // Shortened, because one of the inputs is 32 MiB long.
    SCOPED_TRACE(c.input.substr(0, 40));
    HostRun r = run_host(home, c.input);
    EXPECT_EQ(r.run.code, c.code) << r.run.err;
    if (c.err_start.empty()) {
      EXPECT_EQ(r.run.err, "");
    } else {
      // Log stamps differ from run to run, so they are taken out before the comparison.
      EXPECT_TRUE(testing::without_log_stamps(r.run.err).starts_with(c.err_start)) << r.run.err;
    }
    ASSERT_FALSE(r.lines.empty());
    // The host sends the token whatever its input holds, so this line is there for the empty and
    // the bad inputs too.
    EXPECT_EQ(r.lines.front(), R"({"token":"tok"})");
    const std::vector<std::string> relayed(r.lines.begin() + 1, r.lines.end());
    // Compared inside EXPECT_TRUE so that a mismatch prints the number of lines and not 32 MiB of
    // text.
    EXPECT_TRUE(relayed == c.lines) << relayed.size();
  }
}

// Two ways of having no service, with a message for each: the endpoint file is missing, or it is
// there and nobody listens on its port.
TEST(BrowserHost, WithoutAServiceItSaysSo) {
  testing::TempHome home;
  platform::ProcessSetup setup;
  setup.argv = {MIRVANE_EXE, "__browser-host"};
  setup.env = testing::child_env(home);
  auto r = platform::run_capture(setup, {}, std::chrono::seconds(300));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->status.code, 1);
  EXPECT_TRUE(testing::without_log_stamps(r->err).starts_with(
      "mirvane-browser-host: Mirvane core is not running (missing browser-bridge.json): "))
      << r->err;
  EXPECT_NE(r->err.find("No such file or directory"), std::string::npos) << r->err;
  {
    // The constructor publishes the file and close() ends the listener, so the host finds an
    // endpoint that refuses the connection.
    FakeBridge stale(home.home());
    stale.close();
    r = platform::run_capture(setup, {}, std::chrono::seconds(300));
    ASSERT_TRUE(r.ok());
  }
  EXPECT_EQ(r->status.code, 1);
  EXPECT_TRUE(testing::without_log_stamps(r->err).starts_with(
      "mirvane-browser-host: failed to connect to Mirvane core browser bridge: "))
      << r->err;
}

// Lines from the bridge become frames, trimmed, blank ones dropped; the
// bridge closing ends the host while the browser still holds its input.
TEST(BrowserHost, BridgeLinesBecomeFramesAndItsEndEndsTheHost) {
  testing::TempHome home;
  FakeBridge bridge(home.home());
  platform::ProcessSetup setup;
  setup.argv = {MIRVANE_EXE, "__browser-host"};
  setup.env = testing::child_env(home);
  // The test keeps the write end of the host's input open and sends nothing, so the host cannot
  // end because its input did; the bridge closing is what is left to end it.
  auto child = platform::spawn_piped(setup, {platform::StdioMode::pipe, platform::StdioMode::pipe,
                                             platform::StdioMode::null});
  ASSERT_TRUE(child.ok());
  auto c = bridge.accept();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->line(), std::optional<std::string>(R"({"token":"tok"})"));
  // Four lines: a padded object ending in CRLF, an empty line, one of blanks, and a plain object.
  // Two frames are expected from them.
  c->send("  {\"x\":1}  \r\n\n \t\n{\"y\":\"é\"}\n");
  c->close();
  std::string out;
  char buf[4096];
  // Reads to the end of the output before waiting for the process; a host blocked on a full pipe
  // would not exit.
  for (ssize_t n; (n = ::read(child->stdout_fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  auto status = platform::wait_child(child->pid);
  ::close(child->stdin_fd);
  ::close(child->stdout_fd);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->code, 0);
  // The length is in bytes, and "é" takes two in UTF-8, so the second frame has length 10 and not
  // 9.
  EXPECT_EQ(out, frame(R"({"x":1})") + frame(R"({"y":"é"})"));
}

// The stand-in extension behind the real host and launcher.
class ExtensionServe : public BridgeServe {
 protected:
  void SetUp() override {
    start(R"({"browser_use_enabled":true})");
    log_ = home_.root() / "extension.log";
    platform::ProcessSetup setup;
    // The script gets the installed launcher it has to start, the log that calls() reads back, and
    // the name of the session it reports as stopped.
    setup.argv = {"python3", std::string(MIRVANE_SOURCE_DIR) + "/tests/support/fake_extension.py",
                  (home_.home() / "bin" / "mirvane-browser-host").string(), log_.string(), "halt"};
    setup.env = env_;
    auto child = platform::spawn_piped(setup, {platform::StdioMode::null, platform::StdioMode::null,
                                               platform::StdioMode::inherit});
    ASSERT_TRUE(child.ok()) << child.error().full();
    // Kept before the wait below, so that TearDown can end the script when the connection does not
    // come about.
    extension_pid_ = child->pid;
    ASSERT_TRUE(testing::poll_until([&] { return connected(); })) << serve_->err();
  }
  void TearDown() override {
    // gtest runs TearDown after a failed SetUp too. -1 means that nothing was started, and kill()
    // with -1 would signal every process this user may signal.
    if (extension_pid_ > 0) {
      ::kill(extension_pid_, SIGKILL);
      (void)platform::wait_child(extension_pid_);
    }
  }
  // The calls the extension received, as (tool, args) texts.
  std::vector<std::string> calls() {
    std::vector<std::string> out;
    auto text = base::read_file(log_);
    // No log yet means that no call has arrived.
    if (!text.ok()) return out;
    std::string_view rest = *text;
    while (!rest.empty()) {
      const size_t nl = rest.find('\n');
      auto v = codec::parse_value(rest.substr(0, nl));
      if (v.ok() && v->find("tool"))
        out.push_back(v->find("tool")->as_string() + " " + text_of(*v->find("args")));
      // The last line may lack its line feed. Without this stop, npos + 1 wraps to 0, nothing
      // would be removed and the loop would not end.
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
    }
    return out;
  }
  codec::Value ok_json(std::vector<std::string> args) {
    // Added here because the output is parsed; the helper is for commands that have to succeed.
    args.push_back("--json");
    ChildRun r = mirvane(std::move(args));
    EXPECT_EQ(r.code, 0) << r.err;
    auto v = codec::parse_value(r.out);
    return v.ok() ? std::move(v).value() : codec::Value();
  }

  fs::path log_;
  pid_t extension_pid_ = -1;
};

TEST_F(ExtensionServe, SiteApprovalAndTheSessionsTab) {
  const std::string a = "https://a.example";
  // No window to ask: the call is refused with the way to allow the site.
  ChildRun refused = mirvane({"browser", "open", a + "/", "--mode", "user"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("site_approval_required: browser access to " + a +
                             " needs user approval. Approve in Mirvane Desktop or run `mirvane browser allow-site " +
                             a + "`."),
            std::string::npos)
      << refused.err;
  {
    // Plays the desktop window that is asked for approval. It lives for this block, so the next
    // one can put another window with another answer in its place.
    testing::ControlRecorder declined(home_.home(), "the person declined", false, "window.json");
    ChildRun r = mirvane({"browser", "open", a + "/", "--mode", "user"});
    EXPECT_NE(r.err.find("site_approval_denied: the user denied browser access to " + a), std::string::npos) << r.err;
  }
  {
    testing::ControlRecorder window(home_.home(), "allow_session", true, "window.json");
    codec::Value opened = ok_json({"browser", "open", a + "/", "--mode", "user"});
    EXPECT_EQ(text_of(opened), R"({"tab_id":7,"url":"https://a.example/","title":"page","mode":"user"})");
    // The session's grant lets the next page of the site through unasked.
    codec::Value again = ok_json({"browser", "open", a + "/two", "--mode", "user"});
    EXPECT_EQ(again.find("tab_id")->as_u64(), 8u);
    // Two pages of the site were opened and one question came: the grant covers the origin, not
    // the single page.
    ASSERT_EQ(window.requests().size(), 1u);
    const codec::Value asked = window.requests().front();
    EXPECT_EQ(text_of(asked), R"({"token":"tok","thread":null,"cmd":"approve_automation","kind":"browser_site","target":")" + a +
                                  R"(","label":")" + a + R"(","tool":"browser_open"})")
        << text_of(asked);
  }
  // The screenshot goes to the session's tab (the last one opened) and
  // comes back as a private file.
  codec::Value shot = ok_json({"browser", "screenshot", "--mode", "user"});
  // The picture is replaced by the path of a file, so the reply must not carry it as well.
  EXPECT_EQ(shot.find("images"), nullptr) << text_of(shot);
  const fs::path path = shot.find("screenshot_path")->as_string();
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(base::read_file(path).value(), "\x89PNG\r\n\x1a\nfake");

  // Tab 8 closes under another session: the default session's next call
  // is refused no_tab, finds the active tab and goes there once.
  (void)ok_json({"browser", "close", "--tab", "8", "--mode", "user", "--session", "other"});
  codec::Value snap = ok_json({"browser", "snapshot", "--mode", "user"});
  // The session remembered tab 8, so 3 shows that it went on with the active tab.
  EXPECT_EQ(snap.find("tab_id")->as_u64(), 3u);
  // Closing the session's own tab forgets it: the next call lists tabs.
  (void)ok_json({"browser", "close", "--mode", "user"});
  (void)ok_json({"browser", "snapshot", "--mode", "user"});

  // The first three opens reach the extension without an allowed site: the refused one, the
  // declined one, and the one that led to the grant. That last call is then repeated with the site
  // in _sites, while page two goes through at once. The close from session `other` has an empty
  // _sites, as the grant belongs to the default session.
  const std::vector<std::string> want = {
      "browser_open {\"url\":\"https://a.example/\",\"_sites\":[]}",
      "browser_open {\"url\":\"https://a.example/\",\"_sites\":[]}",
      "browser_open {\"url\":\"https://a.example/\",\"_sites\":[]}",
      "browser_open {\"url\":\"https://a.example/\",\"_sites\":[\"https://a.example\"]}",
      "browser_open {\"url\":\"https://a.example/two\",\"_sites\":[\"https://a.example\"]}",
      "browser_screenshot {\"tab_id\":8,\"_sites\":[\"https://a.example\"]}",
      "browser_close {\"tab_id\":8,\"_sites\":[]}",
      "browser_snapshot {\"tab_id\":8,\"_sites\":[\"https://a.example\"]}",
      "browser_tabs {\"_sites\":[\"https://a.example\"]}",
      "browser_snapshot {\"tab_id\":3,\"_sites\":[\"https://a.example\"]}",
      "browser_close {\"tab_id\":3,\"_sites\":[\"https://a.example\"]}",
      "browser_tabs {\"_sites\":[\"https://a.example\"]}",
      "browser_snapshot {\"tab_id\":7,\"_sites\":[\"https://a.example\"]}",
  };
  // The last rows show the tab being forgotten: after tab 3 is closed, the snapshot lists the tabs
  // first and goes to 7 without trying 3.
  EXPECT_EQ(calls(), want);
}

TEST_F(ExtensionServe, StoppedSessionsAndBrowserStop) {
  // The extension reported "halt" as stopped by the person.
  EXPECT_TRUE(testing::poll_until([&] {
    ChildRun r = mirvane({"browser", "tabs", "--mode", "user", "--session", "halt"});
    return r.err.find("stopped_by_user: the person stopped the browser in this conversation; wait for them") !=
           std::string::npos;
  }));
  (void)ok_json({"browser", "tabs", "--mode", "user", "--session", "other"});
  // The spaces around the name are trimmed, so this stops the session `other` used just before.
  ChildRun stop = mirvane({"browser", "stop", "--session", " other "});
  EXPECT_EQ(stop.code, 0) << stop.err;
  // The same command worked before the stop, so the refusal comes from the stop and not from the
  // connection.
  ChildRun r = mirvane({"browser", "tabs", "--mode", "user", "--session", "other"});
  EXPECT_NE(r.err.find("stopped_by_user: "), std::string::npos) << r.err;
  // Nothing of the stopped sessions reached the extension after the stop.
  EXPECT_EQ(calls(), std::vector<std::string>{"browser_tabs {\"_sites\":[]}"});
}

}  // namespace
}  // namespace mirvane

namespace mirvane {
namespace {

// Debian's Chromium as the user's browser: it reads the manifest that
// browser.install_host wrote in its profile's NativeMessagingHosts, starts
// the host through the launcher, and the test extension (tests/fixtures)
// answers a call with the browser's real tab list.
TEST(ChromiumExtension, TheBrowserStartsTheHostAndAnswersCalls) {
  // Locals are destroyed in reverse order, so the lock is held until Stop below has ended the
  // browser.
  testing::ChromiumLock chromium_lock;
  testing::TempHome home;
  // The id Chromium derives from the test extension's public key.
  const std::string id = "ejkijbnchniclmeeolfjpfecoomlcfpj";
  // Made before install-host runs and passed to Chromium as --user-data-dir, so the manifest is
  // written where this browser looks for it.
  const fs::path profile = home.root() / "config" / "chromium";
  fs::create_directories(profile);
  fs::create_directories(home.home());
  ASSERT_TRUE(base::write_file_atomic(home.home() / "automation.json", R"({"browser_use_enabled":true})").ok());
  testing::ServeChild serve(home);
  ASSERT_TRUE(serve.wait_ready()) << serve.err();
  const auto env = testing::child_env(home);
  // A host manifest lists the extensions that may use it, and Chromium starts the host for those
  // alone. It is installed before the browser runs, so it is there when the extension first
  // connects.
  ChildRun installed = testing::run_mirvane({"browser", "install-host", "--extension-id", id, "--json"}, env);
  ASSERT_EQ(installed.code, 0) << installed.err;
  EXPECT_NE(installed.out.find("\"chrome-extension://" + id + "/\""), std::string::npos) << installed.out;

  platform::ProcessSetup setup;
  // The feature switched off here would make the browser ignore --load-extension. The about:blank
  // page is the tab that the reply is checked for below.
  setup.argv = {"chromium", "--headless=new", "--no-sandbox", "--disable-gpu", "--user-data-dir=" + profile.string(),
                "--disable-features=DisableLoadExtensionCommandLineSwitch",
                "--load-extension=" + std::string(MIRVANE_SOURCE_DIR) + "/tests/fixtures/browser_extension",
                "about:blank"};
  setup.env = env;
  // Chromium starts more processes of its own. A separate group lets the test signal them together
  // without signalling itself.
  setup.new_process_group = true;
  auto browser = platform::spawn_piped(setup, {platform::StdioMode::null, platform::StdioMode::null,
                                               platform::StdioMode::null});
  ASSERT_TRUE(browser.ok()) << browser.error().full();
  // A failed ASSERT returns from the test at once; the destructor still kills and reaps the
  // browser then.
  struct Stop {
    pid_t pid;
    ~Stop() {
      platform::signal_process_group(pid, SIGKILL);
      (void)platform::wait_child(pid);
    }
  } stop{browser->pid};

  auto connected = [&] {
    ChildRun s = testing::run_mirvane({"browser", "status", "--json"}, env);
    auto v = codec::parse_value(s.out);
    const codec::Value* c = v.ok() ? v->find("extension_connected") : nullptr;
    return c && c->is_bool() && c->as_bool();
  };
  ASSERT_TRUE(testing::poll_until(connected, std::chrono::seconds(120))) << serve.err();
  ChildRun tabs = testing::run_mirvane({"browser", "tabs", "--mode", "user", "--json"}, env);
  ASSERT_EQ(tabs.code, 0) << tabs.err;
  auto reply = codec::parse_value(tabs.out);
  ASSERT_TRUE(reply.ok()) << tabs.out;
  EXPECT_EQ(reply->find("mode")->as_string(), "user");
  EXPECT_EQ(text_of(*reply->find("sites")), "[]");
  const codec::Value* list = reply->find("tabs");
  ASSERT_TRUE(list && list->is_array() && !list->as_array().empty()) << tabs.out;
  EXPECT_EQ(list->as_array().front().find("url")->as_string(), "about:blank") << tabs.out;

  // The browser ends: its host goes, and with it the extension.
  platform::signal_process_group(browser->pid, SIGTERM);
  // The host has to notice the end of the browser and the service the end of the host, so the
  // state is polled.
  EXPECT_TRUE(testing::poll_until([&] { return !connected(); }, std::chrono::seconds(120)));
}

}  // namespace
}  // namespace mirvane
