// One hub step per queued message against the floor it cannot beat: the
// same messages handed over through a bare Asio channel on one thread. Each
// hub step applies a workspace put (no database), advances the revision and
// wakes a subscriber waiting for it, as the desktop's snapshot requests do.
// Prints "ratio" = hub step time / channel hand-off time, per message.
#include "core/hub/setup/hub_loop.h"
#include "core/links/inbox/hub_queue.h"
#include "core/hub/setup/hub_boot.h"
#include "core/hub/actor/revision_log.h"
#include "core/model/rt/local_loop.h"

#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

namespace asio = boost::asio;
using namespace mirvane::core;

constexpr int kMessages = 10000;

HubMessage message(int i) {
  Workspace w{"ws_bench", "Bench " + std::to_string(i % 7)};
  w.projects = {"/home/u/project-a", "/home/u/project-b"};
  return {HubMessage::WorkspacePut{std::move(w)}};
}

void BM_HubStepPerMessage(benchmark::State& state) {
  LocalLoop loop;
  uint64_t steps = 0;
  StoredState store;
  for (int i = 0; i < 20; ++i) store.workspaces.push_back(Workspace{"w" + std::to_string(i), "w"});
  auto hub = load_hub_from(std::move(store), loop.spawner(), [&](HubNote n) {
    revision_log_push(std::move(n));
    ++steps;
  });
  // The waiting subscriber.
  uint64_t wakes = 0;
  asio::co_spawn(
      loop.executor(),
      [&]() -> asio::awaitable<void> {
        RevisionSubscriber sub;
        for (;;) {
          sub.look();
          if (co_await sub.changed(loop.executor(), std::chrono::hours(1))) ++wakes;
        }
      },
      asio::detached);
  loop.run_for(std::chrono::milliseconds(10));
  for (auto _ : state) {
    const uint64_t target = steps + kMessages;
    for (int i = 0; i < kMessages; ++i) sync_hub_send(message(i));
    while (steps < target) loop.run_for(std::chrono::milliseconds(1));
  }
  benchmark::DoNotOptimize(wakes);
  state.SetItemsProcessed(state.iterations() * kMessages);
  sync_hub_uninstall();
}
BENCHMARK(BM_HubStepPerMessage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AsioChannelHandOff(benchmark::State& state) {
  asio::io_context ctx(1);
  asio::experimental::channel<void(boost::system::error_code, HubMessage)> ch(ctx, kMessages);
  uint64_t received = 0;
  asio::co_spawn(
      ctx,
      [&]() -> asio::awaitable<void> {
        for (;;) {
          auto m = co_await ch.async_receive(asio::use_awaitable);
          benchmark::DoNotOptimize(m);
          ++received;
        }
      },
      asio::detached);
  for (auto _ : state) {
    const uint64_t target = received + kMessages;
    for (int i = 0; i < kMessages; ++i) ch.try_send(boost::system::error_code{}, message(i));
    while (received < target) {
      ctx.restart();
      ctx.run_for(std::chrono::milliseconds(1));
    }
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
  ch.close();
  ctx.restart();
  ctx.run_for(std::chrono::milliseconds(10));
}
BENCHMARK(BM_AsioChannelHandOff)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The hub's start-up touches the app home: keep it in a folder of its own.
  auto home = std::filesystem::temp_directory_path() / ("mirvane-bench-" + std::to_string(::getpid()));
  ::setenv("MIRVANE_HOME", home.c_str(), 1);
  benchmark::Initialize(&argc, argv);
  std::printf("messages per iteration: %d workspace puts\n", kMessages);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double hub = reporter.time_of("BM_HubStepPerMessage");
  const double channel = reporter.time_of("BM_AsioChannelHandOff");
  if (hub > 0 && channel > 0) std::printf("ratio hub step / channel hand-off: %.3f\n", hub / channel);
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return 0;
}
