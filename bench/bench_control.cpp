// The control protocol's costs against their floors, with this process as
// the service (its control listener serving `fs.stat`):
// - one `call` round trip (connect, request line, caller lookup, the file
//   operation on a worker, reply line) against a bare loopback echo of one
//   line on a fresh connection;
// - `mirvane fs stat /` as a whole process against `/bin/true`.
// Prints "ratio" lines: 1 would be a protocol that costs nothing over its
// floor.
#include "base/codec/value.h"
#include "core/control/control_client.h"
#include "core/control/control_listener.h"
#include "platform/process.h"

#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

// A loopback server that answers each connection's first line with the
// same line and closes it.
class Echo {
 public:
  Echo() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 64);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      while (!stop_) {
        int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        std::string line;
        char buf[8192];
        while (line.find('\n') == std::string::npos) {
          ssize_t n = ::read(c, buf, sizeof buf);
          if (n <= 0) break;
          line.append(buf, static_cast<size_t>(n));
        }
        (void)::write(c, line.data(), line.size());
        ::close(c);
      }
    });
  }
  ~Echo() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void BM_LoopbackEcho(benchmark::State& state) {
  Echo echo;
  const std::string line = "{\"token\":\"t\",\"thread\":null,\"cmd\":\"call\",\"method\":\"fs.stat\"}\n";
  for (auto _ : state) {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(echo.port());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      state.SkipWithError("echo connect failed");
      ::close(s);
      return;
    }
    (void)::write(s, line.data(), line.size());
    std::string back;
    char buf[8192];
    for (ssize_t n; back.find('\n') == std::string::npos && (n = ::read(s, buf, sizeof buf)) > 0;)
      back.append(buf, static_cast<size_t>(n));
    ::close(s);
  }
}
BENCHMARK(BM_LoopbackEcho)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2);

void run_process(benchmark::State& state, std::vector<std::string> argv, int want) {
  mirvane::platform::ProcessSetup ps;
  ps.argv = std::move(argv);
  ps.env["ASAN_OPTIONS"] = "detect_leaks=0";
  for (auto _ : state) {
    auto r = mirvane::platform::run_capture(ps, {}, std::chrono::seconds(60));
    if (!r.ok() || r->status.code != want) {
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
