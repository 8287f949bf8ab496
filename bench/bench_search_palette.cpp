// The search palette's re-ranking per keystroke over 10,000 threads and
// 1,000 projects (typing "fix the build" one letter at a time), against a
// plain case-folded substring scan of the same titles: the ranking's cost
// over the least any filter must do.
#include "base/unicode_case.h"
#include "desktop/panel/search_palette.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace mirvane::desktop;

constexpr const char* kTyped = "fix the build";
const char* const kWords[] = {"fix", "the", "build", "tests", "docs", "parser", "release", "cache", "review", "login"};

std::vector<SearchItem> items_of(SearchActionKind kind, int n, const char* prefix) {
  std::vector<SearchItem> out;
  out.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    SearchItem item{SearchAction(kind)};
    // The last three digits of i choose the words, lowest first: i = 123 gives "tests build the
    // 123". "fix the build" comes up at 210, 1210 and so on, which is ten threads and one project.
    item.title = std::string(prefix) + " " + kWords[i % 10] + " " + kWords[(i / 10) % 10] + " " + kWords[(i / 100) % 10] +
                 " " + std::to_string(i);
    item.updated_at = i;
    out.push_back(std::move(item));
  }
  return out;
}

std::vector<SearchItem> all_items() {
  std::vector<SearchItem> rest = items_of(SearchActionKind::OpenThread, 10000, "Thread");
  std::vector<SearchItem> projects = items_of(SearchActionKind::OpenProject, 1000, "project");
  rest.insert(rest.end(), projects.begin(), projects.end());
  return rest;
}

void BM_PaletteRankPerKeystroke(benchmark::State& state) {
  // The palette takes its 11,000 items before the loop, so building them is not timed.
  SearchPalette palette({}, false, 6, all_items());
  const std::string typed = kTyped;
  size_t rows = 0;
  for (auto _ : state) {
    // Every prefix is a query of its own, "f", "fi", "fix", "fix " and onward, so one iteration
    // covers 13 keystrokes.
    for (size_t n = 1; n <= typed.size(); ++n) {
      palette.set_query(typed.substr(0, n));
      // Reading the rows after each query puts the ranking inside the timed loop whether set_query
      // or rows() does it. The sum keeps the result in use.
      rows += palette.rows().size();
    }
  }
  benchmark::DoNotOptimize(rows);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * typed.size()));
}
BENCHMARK(BM_PaletteRankPerKeystroke)->Unit(benchmark::kMillisecond);

void BM_SubstringScanPerKeystroke(benchmark::State& state) {
  const std::vector<SearchItem> items = all_items();
  const std::string typed = kTyped;
  size_t hits = 0;
  for (auto _ : state) {
    for (size_t n = 1; n <= typed.size(); ++n) {
      // The query is folded once per keystroke but each title anew every time: 13 times 11,000, or
      // 143,000 titles per iteration.
      const std::string query = mirvane::base::unicode_lower(typed.substr(0, n));
      for (const auto& item : items)
        if (mirvane::base::unicode_lower(item.title).find(query) != std::string::npos) ++hits;
    }
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * typed.size()));
}
BENCHMARK(BM_SubstringScanPerKeystroke)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ranked = reporter.time_of("BM_PaletteRankPerKeystroke");
  const double scan = reporter.time_of("BM_SubstringScanPerKeystroke");
  // Both times stand for all 13 keystrokes, so divide by 13 for a single one; the ratio is the
  // same either way.
  if (ranked > 0 && scan > 0)
    std::printf("ratio palette ranking / substring scan per keystroke: %.2f (%.2f ms and %.2f ms per %zu keystrokes)\n",
                ranked / scan, ranked, scan, std::string(kTyped).size());
  benchmark::Shutdown();
  return 0;
}
