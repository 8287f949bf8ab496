// The gateway's outbox: 10,000 messages queued, claimed in batches of 32 and
// acknowledged, on SQLite against a bare loop of single-row INSERTs on the
// same kind of file; and, when JOVIX_TEST_DATABASE_URL names a PostgreSQL
// database (tests/support/with-postgres.sh bench_jovix_outbox), PostgreSQL
// against SQLite for the same 10,000 messages.
#include "jovix/internal/secret/secret.h"
#include "jovix/internal/store/store.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace jovix;

constexpr int kMessages = 10000;
constexpr int kChats = 100;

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

void run_outbox(benchmark::State& state, const std::string& url_or_empty) {
  for (auto _ : state) {
    state.PauseTiming();
    const std::string url = url_or_empty.empty() ? fresh_sqlite() : url_or_empty;
    auto st = open_or_die(url);
    if (!url_or_empty.empty()) (void)st->exec({}, "DELETE FROM events");
    store::App app;
    app.id = secret::id("app_");
    app.owner_id = "usr_bench";
    app.name = "bench";
    (void)st->create_app({}, app);
    state.ResumeTiming();
    if (!round_trip(*st, app.id)) state.SkipWithError("the round trip failed");
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}

void BM_OutboxSqlite(benchmark::State& state) { run_outbox(state, ""); }

void BM_OutboxPostgres(benchmark::State& state) {
  const char* url = std::getenv("JOVIX_TEST_DATABASE_URL");
  if (!url || !*url) {
    state.SkipWithError("JOVIX_TEST_DATABASE_URL is not set");
    for (auto _ : state) {
    }
    return;
  }
  run_outbox(state, url);
}

// The floor: the same number of single-row INSERTs, each its own
// transaction as the store's are, with the same connection settings.
void BM_BareInsertSqlite(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* db = nullptr;
    if (sqlite3_open(fresh_sqlite().c_str(), &db) != SQLITE_OK) {
      state.SkipWithError("cannot open");
      break;
    }
    sqlite3_exec(db,
                 "PRAGMA busy_timeout(10000); PRAGMA journal_mode(WAL); PRAGMA foreign_keys(1); "
                 "CREATE TABLE rows (seq INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT NOT NULL, "
                 "payload TEXT NOT NULL)",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO rows (id, payload) VALUES (?, ?)", -1, &ins, nullptr);
    state.ResumeTiming();
    for (int i = 0; i < kMessages; ++i) {
      const std::string id = secret::id("evt_");
      const std::string payload = fmt::format("{{\"id\":\"{}\",\"text\":\"message {}\"}}", id, i);
      sqlite3_bind_text(ins, 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(ins, 2, payload.data(), static_cast<int>(payload.size()), SQLITE_TRANSIENT);
      if (sqlite3_step(ins) != SQLITE_DONE) state.SkipWithError("insert failed");
      sqlite3_reset(ins);
    }
    state.PauseTiming();
    sqlite3_finalize(ins);
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}

BENCHMARK(BM_OutboxSqlite)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_BareInsertSqlite)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_OutboxPostgres)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  g_dir = fs::temp_directory_path() / fmt::format("jovix-bench-{}", ::getpid());
  fs::create_directories(g_dir);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const double sqlite = reporter.time_of("BM_OutboxSqlite");
  const double bare = reporter.time_of("BM_BareInsertSqlite");
  const double pg = reporter.time_of("BM_OutboxPostgres");
  if (sqlite > 0 && bare > 0) {
    std::printf("outbox queue-claim-ack of %d messages on SQLite vs %d bare INSERTs: ratio %.2f "
                "(%.0f messages/s vs %.0f rows/s)\n",
                kMessages, kMessages, sqlite / bare, kMessages / (sqlite / 1e3),
                kMessages / (bare / 1e3));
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
