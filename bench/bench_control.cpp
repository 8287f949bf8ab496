// The control protocol's costs against their floors, with this process as
// the service (its control listener serving `fs.stat`):
// - one `call` round trip over the listener's unix socket (connect, peer
//   credentials, request line, caller trace, the file operation on a
//   worker, reply line) against a bare unix-socket echo of one line on a
//   fresh connection (and, as before, against a loopback TCP echo);
// - `mirvane fs stat /` as a whole process against `/bin/true`.
// Prints "ratio" lines: 1 would be a protocol that costs nothing over its
// floor.
#include "base/codec/value.h"
#include "core/links/agents/agent_processes.h"
#include "core/links/control_socket/control_client.h"
#include "core/serve/control/control_listener.h"
#include "platform/process.h"

#include "loopback_line_server.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <string>
#include <thread>

namespace {

namespace core = mirvane::core;
namespace codec = mirvane::base::codec;

void BM_ControlRoundTrip(benchmark::State& state) {
  auto ep = core::service_endpoint();
  if (!ep.ok()) {
    state.SkipWithError("no control listener");
    return;
  }
  codec::Value params = codec::Value::object();
  params.set("path", "/");
  const auto cmd = core::command_call(std::nullopt, "fs.stat", params);
  for (auto _ : state) {
    auto r = core::control_call(ep.value(), std::nullopt, cmd, "gone");
    if (!r.ok()) {
      state.SkipWithError(r.error().full().c_str());
      return;
    }
  }
}
BENCHMARK(BM_ControlRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2);

void BM_LoopbackEcho(benchmark::State& state) {
  LoopbackLineServer echo([](const std::string& line) { return line; });
  const std::string line = "{\"token\":\"t\",\"thread\":null,\"cmd\":\"call\",\"method\":\"fs.stat\"}\n";
  std::string back;
  for (auto _ : state) {
    if (!loopback_exchange(echo.port(), line, back)) {
      state.SkipWithError("echo connect failed");
      return;
    }
  }
}
BENCHMARK(BM_LoopbackEcho)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2);

// A bare unix-socket line echo: one line per connection, on a thread of
// its own.
class UnixLineEcho {
 public:
  explicit UnixLineEcho(std::string path) : path_(std::move(path)) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a = address();
    ::unlink(path_.c_str());
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 128) == 0;
    thread_ = std::thread([this] {
      for (;;) {
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        std::string line;
        char buf[4096];
        for (ssize_t n; line.find('\n') == std::string::npos && (n = ::read(c, buf, sizeof buf)) > 0;)
          line.append(buf, static_cast<size_t>(n));
        (void)!::write(c, line.data(), line.size());
        ::close(c);
      }
    });
  }
  ~UnixLineEcho() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  bool ok() const { return ok_; }
  // One line out and back on a fresh connection.
  bool exchange(const std::string& line, std::string& back) const {
    const int c = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a = address();
    bool ok = ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
              ::write(c, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    back.clear();
    char buf[4096];
    for (ssize_t n; ok && back.find('\n') == std::string::npos && (n = ::read(c, buf, sizeof buf)) > 0;)
      back.append(buf, static_cast<size_t>(n));
    ::close(c);
    return ok && !back.empty();
  }

 private:
  sockaddr_un address() const {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path_.c_str(), sizeof a.sun_path - 1);
    return a;
  }
  std::string path_;
  int fd_ = -1;
  bool ok_ = false;
  std::thread thread_;
};

void BM_UnixEcho(benchmark::State& state) {
  UnixLineEcho echo((std::filesystem::path(std::getenv("MIRVANE_HOME")) / "echo.sock").string());
  if (!echo.ok()) {
    state.SkipWithError("no echo socket");
    return;
  }
  const std::string line = "{\"token\":\"t\",\"thread\":null,\"cmd\":\"call\",\"method\":\"fs.stat\"}\n";
  std::string back;
  for (auto _ : state) {
    if (!echo.exchange(line, back)) {
      state.SkipWithError("echo failed");
      return;
    }
  }
}
BENCHMARK(BM_UnixEcho)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2);

// Each run a child of this process, which here is the service, recorded as
// the user's as the service records the terminals the user opens (a child
// of the service that nothing places is refused). The child waits for a
// line on its standard input until it is recorded, then becomes the
// program; the bare process is run the same way.
void run_process(benchmark::State& state, std::vector<std::string> argv, int want) {
  mirvane::platform::ProcessSetup ps;
  ps.argv = {"/bin/sh", "-c", "read _ && exec \"$@\"", "sh"};
  ps.argv.insert(ps.argv.end(), argv.begin(), argv.end());
  ps.env["ASAN_OPTIONS"] = "detect_leaks=0";
  mirvane::platform::StdioSetup stdio{mirvane::platform::StdioMode::pipe, mirvane::platform::StdioMode::null,
                                      mirvane::platform::StdioMode::null};
  for (auto _ : state) {
    auto child = mirvane::platform::spawn_piped(ps, stdio);
    if (!child.ok()) {
      state.SkipWithError("the process did not start");
      return;
    }
    core::agent_process_record_user(child->pid);
    const bool released = ::write(child->stdin_fd, "\n", 1) == 1;
    ::close(child->stdin_fd);
    auto ended = mirvane::platform::wait_child(child->pid);
    core::agent_process_forget(child->pid);
    if (!released || !ended.ok() || ended->code != want) {
      state.SkipWithError("the process failed");
      return;
    }
  }
}

void BM_FsStatProcess(benchmark::State& state) {
  run_process(state, {MIRVANE_EXE, "fs", "stat", "/"}, 0);
}
BENCHMARK(BM_FsStatProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_TrueProcess(benchmark::State& state) { run_process(state, {"/bin/true"}, 0); }
BENCHMARK(BM_TrueProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  mirvane::platform::ignore_broken_pipe_signal();
  char tmpl[] = "/tmp/bench-control-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  ::setenv("MIRVANE_HOME", tmpl, 1);
  ::unsetenv("MIRVANE_THREAD");
  core::control_listener_start();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double call = reporter.time_of("BM_ControlRoundTrip");
  const double unix_echo = reporter.time_of("BM_UnixEcho");
  if (call > 0 && unix_echo > 0)
    std::printf("ratio control round trip / unix-socket echo: %.2f (%.1f us over %.1f us; goal under 5)\n",
                call / unix_echo, call - unix_echo, unix_echo);
  const double echo = reporter.time_of("BM_LoopbackEcho");
  if (call > 0 && echo > 0)
    std::printf("ratio control round trip / loopback echo: %.2f (%.1f us over %.1f us)\n",
                call / echo, call - echo, echo);
  const double stat = reporter.time_of("BM_FsStatProcess");
  const double bare = reporter.time_of("BM_TrueProcess");
  if (stat > 0 && bare > 0)
    std::printf("ratio `mirvane fs stat /` / `/bin/true`: %.2f (%.1f ms over %.1f ms)\n",
                stat / bare, stat - bare, bare);
  core::control_listener_stop();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(tmpl, ec);
  return 0;
}
