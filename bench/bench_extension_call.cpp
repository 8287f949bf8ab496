// An extension call in the user's browser, through the real native host:
// the bridge listener of this process, `mirvane __browser-host` as the
// browser starts it, and a stand-in extension on the host's frames that
// answers every call at once. The floor is one line echoed over a bare
// loopback connection.
#include "base/codec/codec.h"
#include "base/codec/parse.h"
#include "base/runtime.h"
#include "core/links/browser_bridge/bridge_endpoint.h"
#include "core/links/browser_bridge/bridge_listener.h"
#include "core/links/browser_bridge/extension_call.h"
#include "core/links/browser_bridge/frame_relay.h"
#include "platform/process.h"

#include "ratio_reporter.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace core = mirvane::core;
namespace codec = mirvane::base::codec;
namespace platform = mirvane::platform;

namespace {

// A pipe or socket may accept only part of the bytes, so the rest is offered again until none is
// left. Returns false on an error, when part of the data may already have been sent.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Returns true only once exactly `size` bytes have arrived. End of stream or an error gives false,
// even after a partial read, and a size of 0 succeeds without reading.
bool read_full(int fd, char* out, size_t size) {
  for (size_t got = 0; got < size;) {
    ssize_t n = ::read(fd, out + got, size - got);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

// The stand-in extension: a hello, then a result for every call.
void frame_echo(int from_host, int to_host) {
  (void)write_all(to_host, core::native_frame(R"({"type":"hello","protocol":1,"browser":"chrome"})"));
  for (;;) {
    char prefix[4];
    if (!read_full(from_host, prefix, sizeof prefix)) return;
    uint32_t len = 0;
    // A frame is a 4-byte length in the machine's own byte order followed by that many bytes of
    // JSON, so the prefix is copied into the integer as it stands.
    std::memcpy(&len, prefix, sizeof len);
    std::string body(len, '\0');
    if (!read_full(from_host, body.data(), len)) return;
    auto msg = codec::parse_value(body);
    // A message that does not parse or has no id is not a call to answer. It is dropped and the
    // loop goes on to the next frame.
    if (!msg.ok() || !msg->find("id")) continue;
    codec::Value result = codec::Value::object();
    result.set("type", "result");
    // The id is sent back unchanged so that the reply can be matched to its call. The arguments
    // serve as the result, which makes the answer about as large as the question.
    result.set("id", *msg->find("id"));
    result.set("result", *msg->find("args"));
    (void)write_all(to_host, core::native_frame(*codec::to_json(result)));
  }
}

// A loopback connection whose far end echoes each line.
struct LineEcho {
  LineEcho() {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the kernel picks a free one at bind. getsockname then writes the chosen
    // port into the same struct, and connect uses it.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener, 1);
    socklen_t alen = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &alen);
    client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // Connecting before accepting works on one thread because the kernel completes the handshake
    // for a connection waiting in the listen backlog.
    int server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    // Without TCP_NODELAY on both ends, a small write could be held back until earlier data is
    // acknowledged, and that delay would be measured as part of the floor.
    int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Echoes bytes as they arrive, without looking for line ends. The thread owns `server` and
    // closes it when the loop ends.
    echo = std::thread([server] {
      char buf[8192];
      for (;;) {
        ssize_t n = ::read(server, buf, sizeof buf);
        if (n <= 0 || !write_all(server, std::string_view(buf, static_cast<size_t>(n)))) break;
      }
      ::close(server);
    });
  }
  // Shutting the connection down makes the thread's read return 0, which ends its loop. Without
  // that the join would wait forever.
  ~LineEcho() {
    ::shutdown(client, SHUT_RDWR);
    ::close(client);
    echo.join();
  }
  int client = -1;
  std::thread echo;
};

// Used by both benchmarks, so the call and the echoed line carry the same arguments.
const char kArgs[] = R"({"url":"https://a.example/page","selector":"#go"})";

void BM_ExtensionCall(benchmark::State& state) {
  auto args = codec::parse_value(kArgs).value();
  for (auto _ : state) {
    // The coroutine runs on the runtime's executor while this thread blocks on the future, so one
    // iteration is one complete round trip with no calls overlapping.
    auto done = boost::asio::co_spawn(
        mirvane::base::agent_runtime().executor(),
        core::browser_extension_call("browser_click", args, "bench", {"https://a.example"}),
        boost::asio::use_future);
    core::ExtensionReply reply = done.get();
    if (!std::holds_alternative<codec::Value>(reply)) {
      state.SkipWithError("the extension call failed");
      return;
    }
  }
}
// Real time is needed because the work happens on other threads and in the host process, which
// this thread's CPU time would miss.
BENCHMARK(BM_ExtensionCall)->UseRealTime();

void BM_LoopbackLineEcho(benchmark::State& state) {
  LineEcho conn;
  std::string line = std::string(R"({"type":"call","id":"0123456789abcdef0123456789abcdef","tool":"browser_click","args":)") +
                     kArgs + R"(,"session":"bench"})" + "\n";
  // Exactly as long as the line, so read_full returns as soon as the whole echo is back. A larger
  // buffer would leave it waiting for bytes that never come.
  std::string back(line.size(), '\0');
  for (auto _ : state) {
    if (!write_all(conn.client, line) || !read_full(conn.client, back.data(), back.size())) {
      state.SkipWithError("the echo failed");
      return;
    }
  }
}
BENCHMARK(BM_LoopbackLineEcho)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // If the host goes away, a write to its pipe then fails with an error that write_all reports,
  // instead of a signal ending the process.
  platform::ignore_broken_pipe_signal();
  char tmpl[] = "/tmp/bench-extension-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  ::setenv("MIRVANE_HOME", tmpl, 1);
  boost::asio::co_spawn(mirvane::base::agent_runtime().executor(),
                        core::browser_bridge_listen(core::browser_bridge_state()), boost::asio::detached);
  // One deadline covers both waits below: if the endpoint takes 5 seconds to appear, 25 remain for
  // the extension to connect. When it passes, the program carries on to the benchmarks.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!std::filesystem::exists(core::browser_bridge_endpoint_path()) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  platform::ProcessSetup setup;
  setup.argv = {MIRVANE_EXE, "__browser-host", "chrome-extension://bench/"};
  // This process takes the browser's place, holding the host's stdin and stdout. The host's error
  // output goes to the terminal.
  auto host = platform::spawn_piped(setup, {platform::StdioMode::pipe, platform::StdioMode::pipe,
                                            platform::StdioMode::inherit});
  if (!host.ok()) {
    std::fprintf(stderr, "cannot start the native host: %s\n", host.error().full().c_str());
    return 1;
  }
  // Started before the wait for the connection, because the hello that this thread sends is part
  // of connecting.
  std::thread extension([&] { frame_echo(host->stdout_fd, host->stdin_fd); });
  while (!core::browser_extension_connected() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double call = reporter.time_of("BM_ExtensionCall");
  const double echo = reporter.time_of("BM_LoopbackLineEcho");
  // Times are in nanoseconds, so dividing by 1000 gives microseconds. The first bracketed figure
  // is the cost on top of the echo: 250,000 ns against 50,000 ns prints 5.00 (200.0 us over 50.0
  // us).
  if (call > 0 && echo > 0)
    std::printf("ratio extension call through the native host / loopback line echo: %.2f (%.1f us over %.1f us)\n",
                call / echo, (call - echo) / 1000.0, echo / 1000.0);
  ::kill(host->pid, SIGKILL);
  (void)platform::wait_child(host->pid);
  ::close(host->stdin_fd);
  ::close(host->stdout_fd);
  // Killing the host closes its end of the pipes, so read_full in frame_echo fails and the thread
  // returns. Joining before the kill would hang.
  extension.join();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(tmpl, ec);
  return 0;
}
