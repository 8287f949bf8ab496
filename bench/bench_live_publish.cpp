// The live feed's publish pass over 500 threads of which one changed,
// against what the pass saves: encoding and hashing all 500 threads' items
// and summaries once. Each thread has 40 items.
// Prints "ratio" = publish pass time / encode-all time.
#include "core/links/live/feed_hash.h"
#include "core/links/live/feed_publish.h"
#include "core/model/threads/thread_copies.h"

#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace mirvane::core;

// Both benchmarks start from the same list built by threads(). The publish benchmark fills a store
// once before timing, then grows one thread per pass and publishes the whole list again; the
// baseline keeps nothing between passes and works out each summary, item hash and transcript
// fingerprint anew. main looks up both times by benchmark name, so renaming a benchmark function
// means changing its string there too.
constexpr int kThreads = 500;
constexpr int kItems = 40;

std::vector<Thread> threads() {
  std::vector<Thread> out;
  for (int i = 0; i < kThreads; ++i) {
    Thread t;
    t.id = static_cast<std::uint64_t>(i + 1);
    t.title = "thread " + std::to_string(i);
    t.agent = "codex";
    t.access = AccessLevel::full;
    t.updated_at = 1;
    for (int k = 0; k < kItems; ++k)
      t.items.push_back(ChatItem(AssistantItem{std::string(200, static_cast<char>('a' + k % 26))}));
    out.push_back(std::move(t));
  }
  return out;
}

void BM_PublishPassOneChanged(benchmark::State& state) {
  LiveFeedStore store;
  auto list = threads();
  live_publish(store, list, nullptr);
  // Picks the thread to change in turn: pass 0 grows thread 0, pass 499 thread 499, and pass 500
  // returns to thread 0, which by then holds 41 items.
  std::uint64_t n = 0;
  for (auto _ : state) {
    // One thread gets one more item.
    Thread& t = list[n++ % kThreads];
    t.items.push_back(ChatItem(AssistantItem{"new"}));
    t.updated_at += 1;
    live_publish(store, list, nullptr);
  }
}
BENCHMARK(BM_PublishPassOneChanged)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

void BM_EncodeAllThreads(benchmark::State& state) {
  auto list = threads();
  for (auto _ : state) {
    std::uint64_t acc = 0;
    for (const auto& t : list) {
      auto meta = thread_summary_to_json(t);
      // A summary that fails to encode adds 0 instead of ending the run.
      acc += meta.ok() ? meta->size() : 0;
      for (const auto& item : t.items) acc += item_json_hash(item).first;
      acc += transcript_fingerprint(t.items);
    }
    // The sum takes in something from each result, so the compiler can't drop the work as unused.
    benchmark::DoNotOptimize(acc);
  }
}
BENCHMARK(BM_EncodeAllThreads)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("threads: %d of %d items, one changed per pass\n", kThreads, kItems);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double pass = reporter.time_of("BM_PublishPassOneChanged");
  const double all = reporter.time_of("BM_EncodeAllThreads");
  if (pass > 0 && all > 0) std::printf("ratio publish pass / encode all: %.3f\n", pass / all);
  benchmark::Shutdown();
  return 0;
}
