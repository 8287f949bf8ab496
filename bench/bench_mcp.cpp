// `mirvane mcp` on stdio against a bare line echo (`cat`): the round trip
// of one `get_thread` call on a real thread of the background service (a
// real `mirvane serve` in a fresh home), and the time from starting the
// process to its first reply. Prints "ratio" = mcp / echo for each.

#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A child with its standard input and output on pipes.
struct Child {
  pid_t pid = -1;
  int in = -1;
  int out = -1;
  std::string pending;

  static Child start(const std::vector<std::string>& argv) {
    int a[2], b[2];
    if (::pipe(a) != 0 || ::pipe(b) != 0) std::abort();
    Child c;
    c.pid = ::fork();
    if (c.pid == 0) {
      ::dup2(a[0], 0);
      ::dup2(b[1], 1);
      ::close(a[0]);
      ::close(a[1]);
      ::close(b[0]);
      ::close(b[1]);
      std::vector<char*> args;
      for (const auto& s : argv) args.push_back(const_cast<char*>(s.c_str()));
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    ::close(a[0]);
    ::close(b[1]);
    c.in = a[1];
    c.out = b[0];
    return c;
  }
  std::string round_trip(const std::string& line) {
    if (::write(in, line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::abort();
    return read_line();
  }
  // The next output line, without its line feed ("" at the end of output).
  std::string read_line() {
    char buf[65536];
    for (;;) {
      auto nl = pending.find('\n');
      if (nl != std::string::npos) {
        std::string reply = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        return reply;
      }
      ssize_t n = ::read(out, buf, sizeof buf);
      if (n <= 0) return {};
      pending.append(buf, static_cast<size_t>(n));
    }
  }
  void stop() {
    ::close(in);
    ::close(out);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
};

fs::path bench_home() {
  static fs::path home = [] {
    char tmpl[] = "/tmp/bench-mcp-XXXXXX";
    fs::path root = ::mkdtemp(tmpl);
    ::setenv("MIRVANE_HOME", (root / "home").c_str(), 1);
    ::setenv("HOME", (root / "user").c_str(), 1);
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    ::unsetenv("MIRVANE_THREAD");
    fs::create_directories(root / "user");
    return root / "home";
  }();
  return home;
}

// The first line `argv` prints, run to its end ("" when it fails).
std::string first_line_of(const std::vector<std::string>& argv) {
  Child c = Child::start(argv);
  ::close(c.in);
  std::string line = c.read_line();
  int status = 0;
  ::close(c.out);
  ::waitpid(c.pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? line : std::string();
}

// One service for the whole run, with one thread started by `mirvane run`
// (its turn ends at once: the fresh home has no agent installed).
struct Service {
  pid_t pid = -1;
  std::string thread_id;
  Service() {
    fs::path home = bench_home();
    pid = ::fork();
    if (pid == 0) {
      ::execl(MIRVANE_EXE, MIRVANE_EXE, "serve", nullptr);
      ::_exit(127);
    }
    for (int i = 0; i < 6000 && !fs::exists(home / "cli.json"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    thread_id = first_line_of({MIRVANE_EXE, "run", "read", "the", "notes"});
  }
  ~Service() {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
};

// The `get_thread` request of the service's thread.
std::string get_thread_call(const std::string& thread_id) {
  return R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_thread","arguments":{"thread_id":)" +
         thread_id + "}}}\n";
}

const std::string kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n";

Service& service() {
  static Service s;
  return s;
}

void BM_McpGetThread(benchmark::State& state) {
  const Service& s = service();
  if (s.thread_id.empty()) {
    state.SkipWithError("`mirvane run` started no thread");
    return;
  }
  const std::string call = get_thread_call(s.thread_id);
  Child c = Child::start({MIRVANE_EXE, "mcp"});
  // The process start and the first connection are the other benchmark's.
  c.round_trip(call);
  for (auto _ : state) {
    std::string r = c.round_trip(call);
    if (r.find("isError") != std::string::npos || r.find("state: ") == std::string::npos) {
      state.SkipWithError(r.c_str());
      break;
    }
  }
  c.stop();
}
BENCHMARK(BM_McpGetThread)->UseRealTime();

// The same request line, echoed back.
void BM_EchoRoundTrip(benchmark::State& state) {
  const std::string call = get_thread_call(service().thread_id);
  Child c = Child::start({"cat"});
  for (auto _ : state) benchmark::DoNotOptimize(c.round_trip(call));
  c.stop();
}
BENCHMARK(BM_EchoRoundTrip)->UseRealTime();

void BM_McpStartToFirstReply(benchmark::State& state) {
  bench_home();
  for (auto _ : state) {
    Child c = Child::start({MIRVANE_EXE, "mcp"});
    benchmark::DoNotOptimize(c.round_trip(kPing));
    c.stop();
  }
}
BENCHMARK(BM_McpStartToFirstReply)->UseRealTime();

void BM_EchoStartToFirstReply(benchmark::State& state) {
  for (auto _ : state) {
    Child c = Child::start({"cat"});
    benchmark::DoNotOptimize(c.round_trip(kPing));
    c.stop();
  }
}
BENCHMARK(BM_EchoStartToFirstReply)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double call = reporter.time_of("BM_McpGetThread"), echo = reporter.time_of("BM_EchoRoundTrip");
  double start = reporter.time_of("BM_McpStartToFirstReply");
  double start_echo = reporter.time_of("BM_EchoStartToFirstReply");
  if (call > 0 && echo > 0) std::printf("get_thread round trip ratio (mcp / echo): %.1f\n", call / echo);
  if (start > 0 && start_echo > 0)
    std::printf("start to first reply ratio (mcp / echo): %.1f\n", start / start_echo);
  benchmark::Shutdown();
  return 0;
}
