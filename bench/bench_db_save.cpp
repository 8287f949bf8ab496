// Saving a thread of 10,000 items: the first save against a save after one
// item changed. The stamps should make the second a small fraction of the
// first, in time and in statements.
#include "core/model/db/thread_store.h"

#include "bench_app_db.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace {

using namespace mirvane::core;

// Saves the same large thread through db_save_thread_rows in two situations and adds up wall time
// and SQL statements for each. One benchmark empties the tables before every save; the other fills
// them once and then alters a single item per round. Their sums go to two globals, from which main
// prints averages and ratios.
constexpr size_t kItems = 10000;

// Sums over every run of a benchmark, including the library's trial runs that settle the iteration
// count, so only the averages per save mean anything.
struct Totals {
  double seconds = 0;
  uint64_t statements = 0;
  uint64_t saves = 0;
};
Totals g_full, g_incremental;

// SQLite calls this for each statement that starts; ctx is the counter given to sqlite3_trace_v2.
int count_statement(unsigned, void* ctx, void*, void*) {
  ++*static_cast<uint64_t*>(ctx);
  return 0;
}

ThreadRows big_thread() {
  ThreadRows t{1, 1, "{\"id\":1,\"title\":\"bench\",\"updated_at\":1}", {}};
  t.items.reserve(kItems);
  for (size_t i = 0; i < kItems; ++i) {
    // Doubled braces are fmt's escape for a literal brace. The number makes each item's text
    // different.
    t.items.push_back(fmt::format(
        "{{\"kind\":\"assistant\",\"text\":\"reply number {} with some ordinary length of text "
        "in it, as a transcript would hold\"}}",
        i));
  }
  return t;
}

void BM_FirstSave(benchmark::State& state) {
  const auto path = bench_db_path("save");
  const std::vector<ThreadRows> list = {big_thread()};
  for (auto _ : state) {
    // Opening and emptying the database stays outside the timing.
    state.PauseTiming();
    AppDb db = bench_db_open(path);
    (void)db.conn.exec_batch("DELETE FROM items; DELETE FROM threads;");
    uint64_t statements = 0;
    // Installed after the DELETE batch, so only the save's own statements are counted.
    sqlite3_trace_v2(db.conn.raw(), SQLITE_TRACE_STMT, count_statement, &statements);
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    if (!db_save_thread_rows(db, list).ok()) state.SkipWithError("save failed");
    g_full.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g_full.statements += statements;
    ++g_full.saves;
  }
  std::filesystem::remove_all(path.parent_path());
}

void BM_SaveAfterOneItemChanged(benchmark::State& state) {
  const auto path = bench_db_path("save");
  std::vector<ThreadRows> list = {big_thread()};
  AppDb db = bench_db_open(path);
  (void)db.conn.exec_batch("DELETE FROM items; DELETE FROM threads;");
  // Stores the whole thread untimed; otherwise the first timed save would have to write every
  // item.
  if (!db_save_thread_rows(db, list).ok()) state.SkipWithError("first save failed");
  uint64_t statements = 0;
  sqlite3_trace_v2(db.conn.raw(), SQLITE_TRACE_STMT, count_statement, &statements);
  size_t round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The rising number makes the text differ from what is stored, so each round has a real
    // change: item 5000 becomes "edit 1", then "edit 2".
    list[0].items[kItems / 2] = fmt::format("{{\"kind\":\"assistant\",\"text\":\"edit {}\"}}", ++round);
    // The trace keeps pointing at this one counter, so it is cleared before each save.
    statements = 0;
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    if (!db_save_thread_rows(db, list).ok()) state.SkipWithError("save failed");
    g_incremental.seconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g_incremental.statements += statements;
    ++g_incremental.saves;
  }
  std::filesystem::remove_all(path.parent_path());
}

BENCHMARK(BM_FirstSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveAfterOneItemChanged)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // If a filter left out either benchmark, there is nothing to compare and the averages would
  // divide by zero.
  if (g_full.saves == 0 || g_incremental.saves == 0) return 0;
  const double full_t = g_full.seconds / double(g_full.saves);
  const double inc_t = g_incremental.seconds / double(g_incremental.saves);
  const double full_s = double(g_full.statements) / double(g_full.saves);
  const double inc_s = double(g_incremental.statements) / double(g_incremental.saves);
  std::printf("save of a %zu-item thread after one item changed vs first save: "
              "time %.3f ms vs %.3f ms (ratio %.4f), statements %.0f vs %.0f (ratio %.5f)\n",
              kItems, inc_t * 1e3, full_t * 1e3, inc_t / full_t, inc_s, full_s, inc_s / full_s);
  return 0;
}
