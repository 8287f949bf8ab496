// The client side of `mirvane show` and `mirvane threads`.
// - show: fetching a 10,000-item thread and rendering it as `show` prints
//   it, against the bare "threads.fetch" round trip of the same reply (the
//   request, the reply line and its parse). Prints "ratio" = show / fetch.
// - start: running `mirvane threads` (an empty list) as a process, against
//   running /bin/true. Prints "ratio" = mirvane threads / true.
// Both talk to a stand-in control listener that answers at once.
#include "device_cli/service_call.h"
#include "device_cli/thread_feed.h"
#include "platform/process.h"

#include "control_stub.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

using namespace mirvane;

constexpr int kItems = 10000;

// Writes the reply's JSON by hand. The item kind follows i % 4: item 0 is a User, 1 a Tool, 2 an
// Assistant, 3 a TurnEnd, and item 4 a User again, so 10,000 items hold 2,500 of each.
std::string big_update() {
  std::string items;
  for (int i = 0; i < kItems; ++i) {
    // The comma goes before each item but the first, since JSON allows none after the last.
    if (i) items += ',';
    switch (i % 4) {
      case 0: items += R"({"User":{"text":"please look at file )" + std::to_string(i) + R"("}})"; break;
      case 1: items += R"({"Tool":{"id":")" + std::to_string(i) + R"(","title":"Read src/x.cpp","detail":null,"path":null,"output":"ok","status":"Done","code":null,"images":[]}})"; break;
      case 2: items += R"({"Assistant":"Here is what I found in the file: nothing unusual, the loop ends."})"; break;
      default: items += R"({"TurnEnd":{"ms":1200,"at":1700000000}})"; break;
    }
  }
  // The "len" of 10000 is written out here and not taken from kItems, so a change to kItems has to
  // be made in both places. The id 7 is the one both benchmarks ask for.
  return R"({"id":7,"deleted":false,"meta":{"id":7,"title":"Bench","project":"/w/p","agent":"claude",)"
         R"("access":"full","model":null,"effort":null,"native_ids":{},"seen":{},"settled":false,)"
         R"("items":[],"updated_at":1},"from":0,"items":[)" +
         items + R"(],"len":10000,"content":1,"live":{"running":false,"steer":false}})";
}

testing::ControlStub* g_stub = nullptr;

void BM_ShowText(benchmark::State& state) {
  for (auto _ : state) {
    auto u = core::thread_ops_fetch(std::nullopt, 7);
    if (!u.ok()) state.SkipWithError(u.error().full().c_str());
    benchmark::DoNotOptimize(core::thread_view_text(*u));
  }
}
// Real time is measured because waiting for the reply costs this thread no CPU time.
BENCHMARK(BM_ShowText)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareFetch(benchmark::State& state) {
  for (auto _ : state) {
    auto v = core::device_call(std::nullopt, "threads.fetch", core::json_object({{"id", 7}}));
    if (!v.ok()) state.SkipWithError(v.error().full().c_str());
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_BareFetch)->Unit(benchmark::kMillisecond)->UseRealTime();

// The setup is filled once, outside the loop, so the timed part is only the run itself.
void run_process(benchmark::State& state, std::vector<std::string> argv) {
  platform::ProcessSetup setup;
  setup.argv = std::move(argv);
  for (auto _ : state) {
    auto r = platform::run_capture(setup, {}, std::chrono::seconds(60));
    // The result is tested first, as the status can be read only from a successful one. A nonzero
    // exit counts as a failure too, or a program that gave up early would pass for a fast one.
    if (!r.ok() || r->status.code != 0) state.SkipWithError("the process failed");
  }
}

void BM_MirvaneThreads(benchmark::State& state) { run_process(state, {MIRVANE_EXE, "threads"}); }
BENCHMARK(BM_MirvaneThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_True(benchmark::State& state) { run_process(state, {"/bin/true"}); }
BENCHMARK(BM_True)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The process id keeps benchmarks running at the same time apart. Both variables are set before
  // the stub is made, so code that reads them finds this directory and not the user's own.
  auto home = std::filesystem::temp_directory_path() / ("mirvane-bench-" + std::to_string(::getpid()));
  ::setenv("MIRVANE_HOME", home.c_str(), 1);
  ::setenv("HOME", home.c_str(), 1);
  benchmark::Initialize(&argc, argv);
  {
    // The inner block ends the stub's life before the directory is removed.
    testing::ControlStub stub;
    g_stub = &stub;
    stub.reply("threads.fetch", big_update());
    stub.reply("threads.changes", R"({"epoch":"e","cursor":0,"reset":true})");
    std::printf("show: a thread of %d items\n", kItems);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double show = reporter.time_of("BM_ShowText");
    const double fetch = reporter.time_of("BM_BareFetch");
    // Both times must be above zero, which also rules out a division by zero: 60 ms over 40 ms
    // prints 1.500.
    if (show > 0 && fetch > 0) std::printf("ratio show / bare fetch: %.3f\n", show / fetch);
    const double threads = reporter.time_of("BM_MirvaneThreads");
    const double truth = reporter.time_of("BM_True");
    if (threads > 0 && truth > 0) std::printf("ratio mirvane threads / true: %.3f\n", threads / truth);
  }
  benchmark::Shutdown();
  // With an error code, remove_all reports a failure without throwing, so a failed cleanup does
  // not change the exit status.
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return 0;
}
