// Opening a service of an SSH server against a bare `ssh -T <host> true` on
// the same sshd, through the same client wrapper and sign-in options. A
// real root sshd with a throwaway user gets this program installed from a
// loopback release store first (not timed); then each iteration opens the
// server's `Sync` listener and drops it:
//   - cached: through the endpoints the install left (one `ssh -W` tunnel
//     and the WebSocket handshake);
//   - bootstrap: after forgetting them, so the script runs, finds the
//     service running and prints its endpoints before the tunnel opens.
// Prints "ratio" lines: each road over the bare sign-in and command. Skips
// with a line saying why when it is not root or sshd is missing.
#include "base/files.h"
#include "core/links/ssh/bootstrap.h"
#include "core/model/ssh_records/servers.h"
#include "core/links/ssh/ssh_command.h"
#include "platform/process.h"

#include "ratio_reporter.h"
#include "run_async.h"
#include "ssh_release_server.h"

#include <benchmark/benchmark.h>

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <variant>

namespace {

namespace core = mirvane::core;
namespace testing = mirvane::testing;

const testing::SshReleaseServer* g_server = nullptr;

// Opens `Sync` and drops the link on the runtime; the failure's text, or
// none.
boost::asio::awaitable<std::optional<std::string>> open_sync(std::string device) {
  auto opened = co_await core::bootstrap_ssh_server(std::move(device), core::SshServiceKind::Sync);
  if (auto* failed = std::get_if<core::SshError>(&opened)) co_return failed->error.full();
  co_return std::nullopt;
}

std::optional<std::string> open_once() {
  return testing::run_async(open_sync(g_server->device()), std::chrono::seconds(300));
}

void BM_OpenSyncCached(benchmark::State& state) {
  for (auto _ : state) {
    if (auto failed = open_once()) {
      state.SkipWithError(failed->c_str());
      return;
    }
  }
}

void BM_BootstrapFindsTheService(benchmark::State& state) {
  for (auto _ : state) {
    core::ssh_endpoints_forget(g_server->id);
    if (auto failed = open_once()) {
      state.SkipWithError(failed->c_str());
      return;
    }
  }
}

void BM_BareSshTrue(benchmark::State& state) {
  auto server = core::ssh_server_for_device(g_server->device());
  if (!server) {
    state.SkipWithError("the server is not configured");
    return;
  }
  mirvane::platform::ProcessSetup setup = core::ssh_base_command(*server);
  setup.argv.push_back(core::ssh_destination(*server));
  setup.argv.push_back("true");
  for (auto _ : state) {
    auto r = mirvane::platform::run_capture(setup, {}, std::chrono::milliseconds(60000));
    if (!r.ok() || r->status.code != 0) {
      state.SkipWithError(r.ok() ? r->err.c_str() : r.error().full().c_str());
      return;
    }
  }
}

BENCHMARK(BM_OpenSyncCached)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_BootstrapFindsTheService)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_BareSshTrue)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  int status = 0;
  {
    testing::SshReleaseServer server(false, MIRVANE_EXE);
    g_server = &server;
    if (auto why = server.skip()) {
      std::printf("skipped: %s\n", why->c_str());
    } else if (server.failure()) {
      std::printf("cannot set up the server: %s\n", server.failure()->c_str());
      status = 1;
    } else if (auto failed = open_once()) {
      auto log = mirvane::base::read_file(server.sshd().home() / ".mirvane/remote/serve.log");
      std::printf("the first install failed: %s\nserve.log: %s\n", failed->c_str(),
                  log.ok() ? log->c_str() : "");
      status = 1;
    } else {
      std::printf("ssh open: Sync of a server installed from the loopback store, sshd on port %u\n",
                  static_cast<unsigned>(server.sshd().port()));
      RatioReporter reporter;
      benchmark::RunSpecifiedBenchmarks(&reporter);
      const double cached = reporter.time_of("BM_OpenSyncCached");
      const double bootstrap = reporter.time_of("BM_BootstrapFindsTheService");
      const double bare = reporter.time_of("BM_BareSshTrue");
      if (cached > 0 && bare > 0) std::printf("ratio open Sync (cached endpoints) / bare ssh true: %.3f\n", cached / bare);
      if (bootstrap > 0 && bare > 0)
        std::printf("ratio bootstrap finding the service / bare ssh true: %.3f\n", bootstrap / bare);
    }
    g_server = nullptr;
  }
  benchmark::Shutdown();
  return status;
}
