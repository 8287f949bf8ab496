// The gateway's outbox: 10,000 messages queued, claimed in batches of 32 and
// acknowledged, on SQLite against a bare loop of single-row INSERTs on the
// same kind of file, the two taking turns for three rounds; and, when JOVIX_TEST_DATABASE_URL names a PostgreSQL
// database (tests/support/with-postgres.sh bench_jovix_outbox), PostgreSQL
// against SQLite for the same 10,000 messages.
#include "jovix/internal/secret/secret.h"
#include "jovix/internal/store/store.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

namespace {

namespace fs = std::filesystem;
using namespace jovix;

constexpr int kMessages = 10000;
constexpr int kChats = 100;
constexpr int kRounds = 3;

fs::path g_dir;

std::string fresh_sqlite() {
  static int n = 0;
  fs::path p = g_dir / fmt::format("outbox-{}.db", ++n);
  return p.string();
}

std::unique_ptr<store::Store> open_or_die(const std::string& url) {
  auto st = store::Store::open({}, url);
  if (!st.ok()) {
    std::fprintf(stderr, "cannot open the store: %s\n", st.error().full().c_str());
    std::exit(1);
  }
  return std::move(*st);
}

// Queues, claims and acknowledges kMessages messages spread over kChats
// chats; false on any failure.
bool round_trip(store::Store& st, const std::string& app_id) {
  for (int i = 0; i < kMessages; ++i) {
    store::Event e;
    e.id = secret::id("evt_");
    e.app_id = app_id;
    e.type = "message.received";
    e.seq_key = fmt::format("acc_bench:chat-{}", i % kChats);
    e.dedupe_key = fmt::format("telegram:1:{}", i);
    e.payload = fmt::format("{{\"id\":\"{}\",\"text\":\"message {}\"}}", e.id, i);
    auto r = st.add_event({}, e);
    if (!r.ok() || !*r) return false;
  }
  int acked = 0;
  int64_t until = st.now() + 600'000;
  while (acked < kMessages) {
    auto batch = st.claim_app_events({}, app_id, "sse_bench", ++until, 32);
    if (!batch.ok() || batch->empty()) return false;
    for (const store::Event& e : *batch) {
      auto a = st.ack_app_event({}, app_id, e.id);
      if (!a.ok() || !*a) return false;
      ++acked;
    }
  }
  return true;
}

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// One round trip on a fresh store at `url_or_empty` (a new SQLite file when
// empty); the time in ms, or a negative value on failure.
double outbox_once(const std::string& url_or_empty) {
  const std::string url = url_or_empty.empty() ? fresh_sqlite() : url_or_empty;
  auto st = open_or_die(url);
  if (!url_or_empty.empty()) (void)st->exec({}, "DELETE FROM events");
  store::App app;
  app.id = secret::id("app_");
  app.owner_id = "usr_bench";
  app.name = "bench";
  (void)st->create_app({}, app);
  const auto t0 = Clock::now();
  const bool ok = round_trip(*st, app.id);
  return ok ? ms_since(t0) : -1;
}

// The floor: the same number of single-row INSERTs, each its own
// transaction as the store's are, with the same connection settings; the
// time in ms, or a negative value on failure.
double bare_inserts_once() {
  sqlite3* db = nullptr;
  if (sqlite3_open(fresh_sqlite().c_str(), &db) != SQLITE_OK) return -1;
  sqlite3_exec(db,
               "PRAGMA busy_timeout(10000); PRAGMA journal_mode(WAL); PRAGMA foreign_keys(1); "
               "CREATE TABLE rows (seq INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT NOT NULL, "
               "payload TEXT NOT NULL)",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO rows (id, payload) VALUES (?, ?)", -1, &ins, nullptr);
  bool ok = true;
  const auto t0 = Clock::now();
  for (int i = 0; i < kMessages; ++i) {
    const std::string id = secret::id("evt_");
    const std::string payload = fmt::format("{{\"id\":\"{}\",\"text\":\"message {}\"}}", id, i);
    sqlite3_bind_text(ins, 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 2, payload.data(), static_cast<int>(payload.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(ins) != SQLITE_DONE) ok = false;
    sqlite3_reset(ins);
  }
  const double ms = ms_since(t0);
  sqlite3_finalize(ins);
  sqlite3_close(db);
  return ok ? ms : -1;
}

// Sums over the rounds of the SQLite comparison: bare loop, outbox.
std::pair<double, double> g_sqlite_sums;

// Rounds of the bare loop and the outbox taking turns, so that a busy
// machine's slow and quick spells (the disk's above all: every commit waits
// for it) fall on both alike; the benchmark's time is the outbox's.
void BM_OutboxSqlite(benchmark::State& state) {
  for (auto _ : state) {
    double bare_ms = 0, outbox_ms = 0;
    for (int round = 0; round < kRounds; ++round) {
      const double b = bare_inserts_once();
      const double o = outbox_once("");
      if (b < 0 || o < 0) {
        state.SkipWithError("a loop failed");
        return;
      }
      bare_ms += b;
      outbox_ms += o;
    }
    g_sqlite_sums = {bare_ms, outbox_ms};
    state.SetIterationTime(outbox_ms / 1e3 / kRounds);
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}

void BM_OutboxPostgres(benchmark::State& state) {
  const char* url = std::getenv("JOVIX_TEST_DATABASE_URL");
  if (!url || !*url) {
    state.SkipWithError("JOVIX_TEST_DATABASE_URL is not set");
    for (auto _ : state) {
    }
    return;
  }
  for (auto _ : state) {
    const double o = outbox_once(url);
    if (o < 0) {
      state.SkipWithError("the round trip failed");
      return;
    }
    state.SetIterationTime(o / 1e3);
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}

BENCHMARK(BM_OutboxSqlite)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_OutboxPostgres)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  g_dir = fs::temp_directory_path() / fmt::format("jovix-bench-{}", ::getpid());
  fs::create_directories(g_dir);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const double sqlite = reporter.time_of("BM_OutboxSqlite");
  const double pg = reporter.time_of("BM_OutboxPostgres");
  const auto [bare_sum, outbox_sum] = g_sqlite_sums;
  if (bare_sum > 0 && outbox_sum > 0) {
    std::printf("outbox queue-claim-ack of %d messages on SQLite vs %d bare INSERTs (%d rounds "
                "each): ratio %.2f (%.0f messages/s vs %.0f rows/s)\n",
                kMessages, kMessages, kRounds, outbox_sum / bare_sum,
                kRounds * kMessages / (outbox_sum / 1e3), kRounds * kMessages / (bare_sum / 1e3));
  }
  if (sqlite > 0 && pg > 0) {
    std::printf("outbox queue-claim-ack of %d messages on PostgreSQL vs SQLite: ratio %.2f "
                "(%.0f vs %.0f messages/s)\n",
                kMessages, pg / sqlite, kMessages / (pg / 1e3), kMessages / (sqlite / 1e3));
  }
  std::error_code ec;
  fs::remove_all(g_dir, ec);
  return 0;
}
