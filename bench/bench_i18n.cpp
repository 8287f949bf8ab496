// Translation lookups per second, for keys the table holds (hit) and keys
// it lacks (miss), with the count of allocations a lookup makes.
#include "core/model/i18n/i18n.h"
#include "core/model/i18n/tables.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

// The counting operator new below pairs malloc with free; g++ cannot see
// that the replaced new and delete belong together.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::atomic<unsigned long> g_allocations{0};

}  // namespace

// Replaces the global operator new for the whole program; the default new[] calls it too, so array
// allocations are counted as well.
void* operator new(std::size_t n) {
  // More than one thread may allocate; just the total matters, so relaxed order is enough.
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would look like running out of memory, so a size of 0 asks
  // for 1 byte.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace mirvane::core;

// Copies the English text of table 0. The lookups are hits only if the language run() selects
// holds these same keys.
std::vector<std::string> hit_keys() {
  std::vector<std::string> keys;
  const auto& table = i18n_data::kTables[0];
  for (const auto& a : table.arrays)
    for (size_t i = 0; i < a.count; ++i) keys.emplace_back(a.pairs[i].en, a.pairs[i].en_len);
  return keys;
}

std::vector<std::string> miss_keys() {
  std::vector<std::string> keys = hit_keys();
  for (auto& k : keys) k += " (not a key)";
  return keys;
}

struct Result {
  double per_second = 0;
  double allocations_per_lookup = 0;
};
Result g_hit, g_miss;

void run(benchmark::State& state, const std::vector<std::string>& keys, Result& out) {
  i18n_set_language(kLangSimplifiedChinese);
  (void)i18n_translate(keys[0]);  // the one-time build happens outside the measurement
  // Made before the count starts, so that no string is built per lookup. The views point into
  // keys, which the callers hold in static vectors.
  std::vector<std::string_view> views(keys.begin(), keys.end());
  size_t i = 0, lookups = 0;
  unsigned long before = g_allocations.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(i18n_translate(views[i]));
    if (++i == views.size()) i = 0;
    ++lookups;
  }
  unsigned long allocations = g_allocations.load() - before;
  state.SetItemsProcessed(static_cast<int64_t>(lookups));
  // The library may call run() several times with rising iteration counts, and the last call's
  // figure is the one kept: 3,000 allocations over 1,000 lookups would give 3.
  out.allocations_per_lookup = lookups ? double(allocations) / double(lookups) : 0;
  i18n_set_language(kLangEnglish);
}

void BM_LookupHit(benchmark::State& state) {
  static const auto keys = hit_keys();
  run(state, keys, g_hit);
}
void BM_LookupMiss(benchmark::State& state) {
  static const auto keys = miss_keys();
  run(state, keys, g_miss);
}
BENCHMARK(BM_LookupHit);
BENCHMARK(BM_LookupMiss);

class Reporter : public benchmark::ConsoleReporter {
 public:
  Reporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      // The counter exists because run() calls SetItemsProcessed; without it the rate is 0 and
      // main() prints no summary line.
      double per_second = r.counters.count("items_per_second")
                              ? double(r.counters.at("items_per_second"))
                              : 0;
      if (r.benchmark_name().find("Hit") != std::string::npos) g_hit.per_second = per_second;
      else g_miss.per_second = per_second;
    }
    // Without the base call the usual console table would not appear.
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (g_hit.per_second > 0 && g_miss.per_second > 0)
    std::printf("translation lookups per second: hit %.3g, miss %.3g (miss/hit ratio %.3f); "
                "allocations per lookup: hit %.3g, miss %.3g\n",
                g_hit.per_second, g_miss.per_second, g_miss.per_second / g_hit.per_second,
                g_hit.allocations_per_lookup, g_miss.allocations_per_lookup);
  return 0;
}
