// `threads.list` of another device of the account, asked of this device's
// service, which reaches the other through the stand-in relay and its host
// loop, against the same method asked of the other device's own service
// directly. Two real `mirvane serve` processes and the loopback relay of the
// tests. Prints the road the calls took and a "ratio" line: what the relay
// road costs over a local call of the same method.
#include "base/files.h"
#include "core/links/control_socket/control_client.h"
#include "core/links/control_socket/control_protocol.h"
#include "platform/process.h"

#include "ratio_reporter.h"
#include "relay_standin.h"

#include <benchmark/benchmark.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

namespace core = mirvane::core;
namespace codec = mirvane::base::codec;
namespace fs = std::filesystem;

// The benchmark functions receive nothing but their state, so main passes the sockets and the
// device name through these globals and must fill them before it runs the benchmarks.
core::ControlSocket g_via, g_direct;
std::string g_device;

// Both benchmarks share this loop and differ in the socket and in `device`: a name addresses
// another device, nullopt the service behind the socket itself.
void call_loop(benchmark::State& state, const core::ControlSocket& socket,
               const std::optional<std::string>& device) {
  const auto cmd = core::command_call(device, "threads.list", codec::Value::object());
  for (auto _ : state) {
    auto r = core::control_call(socket, std::nullopt, cmd, "gone");
    if (!r.ok()) {
      // A failed call ends this benchmark with an error, so the time of a refused call doesn't
      // enter the ratio.
      state.SkipWithError(r.error().full().c_str());
      return;
    }
    benchmark::DoNotOptimize(r);
  }
}

void BM_ThroughTheRelay(benchmark::State& state) { call_loop(state, g_via, g_device); }
void BM_StraightToTheDevice(benchmark::State& state) { call_loop(state, g_direct, std::nullopt); }

// Wall time is what counts here, because most of the work happens in the two service processes,
// whose CPU time this process would not show.
BENCHMARK(BM_ThroughTheRelay)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_StraightToTheDevice)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

struct Serve {
  pid_t pid = -1;
  ~Serve() {
    // The check matters because -1 means "not started", and kill(-1) would signal every process
    // this user may signal. Waiting after SIGTERM means the child has ended before its folder is
    // removed.
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      (void)mirvane::platform::wait_child(pid);
    }
  }
};

// True means the process was spawned, not that it is ready; main waits for that. The pid goes into
// `s`, whose destructor then stops the child.
bool start_serve(Serve& s, const fs::path& root, const std::string& name) {
  mirvane::platform::ProcessSetup setup;
  setup.argv = {MIRVANE_EXE, "serve"};
  // Home, user and config folders all lie under root/name, so the two services share no files with
  // each other or with the user's own installation.
  setup.env = {{"MIRVANE_HOME", (root / name / "home").string()},
               {"HOME", (root / name / "user").string()},
               {"XDG_CONFIG_HOME", (root / name / "config").string()},
               {"XDG_RUNTIME_DIR", std::nullopt},
               {"MIRVANE_PEER_PORT", "0"},
               {"MIRVANE_THREAD", std::nullopt},
               {"ZORBEL_HOME", std::nullopt}};
  auto child = mirvane::platform::spawn_piped(
      setup, {mirvane::platform::StdioMode::null, mirvane::platform::StdioMode::null,
              mirvane::platform::StdioMode::null});
  if (!child.ok()) return false;
  s.pid = child->pid;
  return true;
}

template <typename F>
bool wait_for(F&& cond, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // One last look after the deadline catches a condition that came true during the final 50 ms
  // sleep.
  return cond();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  mirvane::platform::ignore_broken_pipe_signal();
  // A writable array, because mkdtemp replaces the X characters in place.
  char tmpl[] = "/tmp/bench-relay-threads-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const fs::path root = tmpl;
  int rc = 1;
  {
    // The block ends before the folder is removed: its objects go in reverse order, so both
    // services stop first, then the relay.
    mirvane::testing::RelayStandIn relay;
    auto cred_a = relay.add_device("alpha-box"), cred_b = relay.add_device("beta-box");
    mirvane::testing::relay_sign_in(root / "a" / "home", relay, cred_a);
    mirvane::testing::relay_sign_in(root / "b" / "home", relay, cred_b);
    // Goes into b's home alone, since b is the device being asked, and before b starts.
    if (!mirvane::base::write_file_atomic(root / "b" / "home" / "wumbra-peers.json", "{\"share\":true}").ok())
      return 1;
    Serve a, b;
    // If b fails to start, the return still stops a through its destructor.
    if (!start_serve(a, root, "a") || !start_serve(b, root, "b")) return 1;
    const fs::path cli_a = root / "a" / "home" / "cli.json", cli_b = root / "b" / "home" / "cli.json";
    const std::string id_b = cred_b["device_id"];
    // The files come first, then b's presence at the relay. Each wait has its own 60 seconds, so
    // this step can take two minutes.
    if (!wait_for([&] { return fs::exists(cli_a) && fs::exists(cli_b); }) ||
        !wait_for([&] { return relay.online_with(id_b, "mirvane"); })) {
      std::fprintf(stderr, "the services did not come up at the relay\n");
      return 1;
    }
    auto via = core::read_socket_file(cli_a, "gone");
    auto direct = core::read_socket_file(cli_b, "gone");
    if (!via.ok() || !direct.ok()) return 1;
    g_via = via.value();
    g_direct = direct.value();
    // Must be the name b was registered under above, as the calls address b by it.
    g_device = "beta-box";
    // The first call through the relay waits until a knows b.
    const auto cmd = core::command_call(g_device, "threads.list", codec::Value::object());
    std::string failure;
    // Retries for up to 60 seconds and keeps the latest error for the message. It also keeps this
    // first wait out of the measured calls.
    if (!wait_for([&] {
          auto r = core::control_call(g_via, std::nullopt, cmd, "gone");
          if (!r.ok()) failure = r.error().full();
          return r.ok();
        })) {
      std::fprintf(stderr, "threads.list through the relay failed: %s\n", failure.c_str());
      return 1;
    }
    // Taken after the warm-up call, so that call's log entries don't count. If the log grows from,
    // say, 4000 to 4600 characters during the run, the relay carried traffic; if not, the ratio
    // describes a direct link.
    const size_t streams_before = relay.log().dump().size();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const bool relayed = relay.log().dump().size() > streams_before;
    std::printf("road: %s\n", relayed ? "relay streams" : "direct link (the relay carried nothing)");
    const double through = reporter.time_of("BM_ThroughTheRelay");
    const double straight = reporter.time_of("BM_StraightToTheDevice");
    if (through > 0 && straight > 0)
      std::printf("ratio (through the relay / straight to the device): %.2f\n", through / straight);
    rc = 0;
  }
  std::error_code ec;
  // The error_code overload doesn't throw, so a file that can't be removed leaves the exit code as
  // it is.
  fs::remove_all(root, ec);
  return rc;
}
