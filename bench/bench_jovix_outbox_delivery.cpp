// The outbox end to end: 2,000 events queued one by one while the running
// deliverer (its own thread, default settings) POSTs them signed to a
// loopback receiver answering 204, until the store has every one marked
// delivered; against a bare loop of as many single-row INSERTs into a plain
// table of the same SQLite file, with the store's connection settings, the
// two taking turns for three rounds. Once with every event in one chat
// (strictly one after another) and once spread over 100 chats. The ratio is
// the outbox's throughput over the bare loop's.
#include "jovix/internal/delivery/delivery.h"
#include "base/diag.h"
#include "jovix/internal/secret/secret.h"
#include "jovix/internal/store/store.h"
#include "loopback_http_server.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace jovix;

constexpr int kEvents = 2000;
constexpr int kRounds = 3;

fs::path g_dir;
mirvane::bench::LoopbackHttpServer* g_rx = nullptr;

// The database file of one chat count: the bare loop and the outbox share it.
std::string file_of(int64_t chats) { return (g_dir / fmt::format("outbox-{}.db", chats)).string(); }

std::string payload_of(const std::string& id, int i, int64_t chats) {
  return fmt::format("{{\"chat\":\"chat-{}\",\"id\":\"{}\",\"text\":\"message {}\"}}", i % chats, id, i);
}

std::unique_ptr<store::Store> open_or_die(const std::string& path) {
  auto st = store::Store::open({}, path);
  if (!st.ok()) {
    std::fprintf(stderr, "cannot open the store: %s\n", st.error().full().c_str());
    std::exit(1);
  }
  return std::move(*st);
}

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// kEvents single-row INSERTs into a plain table of the file; the time in ms,
// or a negative value on failure.
double bare_inserts(const std::string& file, int64_t chats) {
  open_or_die(file).reset();  // the store's schema, then its file closed
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) return -1;
  sqlite3_exec(db,
               "PRAGMA busy_timeout(10000); PRAGMA journal_mode(WAL); PRAGMA foreign_keys(1); "
               "CREATE TABLE IF NOT EXISTS bare_rows (seq INTEGER PRIMARY KEY AUTOINCREMENT, "
               "id TEXT NOT NULL, seq_key TEXT NOT NULL, payload TEXT NOT NULL)",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO bare_rows (id, seq_key, payload) VALUES (?, ?, ?)", -1, &ins,
                     nullptr);
  bool ok = true;
  const auto t0 = Clock::now();
  for (int i = 0; i < kEvents; ++i) {
    const std::string id = secret::id("evt_");
    const std::string key = fmt::format("chat-{}", i % chats);
    const std::string payload = payload_of(id, i, chats);
    sqlite3_bind_text(ins, 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 2, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 3, payload.data(), static_cast<int>(payload.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(ins) != SQLITE_DONE) ok = false;
    sqlite3_reset(ins);
  }
  const double ms = ms_since(t0);
  sqlite3_finalize(ins);
  sqlite3_close(db);
  return ok ? ms : -1;
}

// kEvents queued while the deliverer runs, until all are marked delivered;
// the time in ms, or a negative value on failure.
double outbox(const std::string& file, int64_t chats) {
  auto st = open_or_die(file);
  auto box = *secret::Box::make("bench key");
  store::App app;
  app.id = secret::id("app_");
  app.owner_id = "usr_bench";
  app.name = "bench";
  app.webhook_url = g_rx->base() + "/hook";
  app.webhook_secret = box.seal(secret::new_webhook_secret());
  (void)st->create_app({}, app);
  delivery::Config c;
  c.worker = "bench";
  c.allow_private = true;
  delivery::Deliverer d(*st, box, c);
  const uint64_t answered_before = g_rx->answered();
  std::jthread delivering([&d](std::stop_token stop) { d.run(stop); });
  bool ok = true;
  const auto t0 = Clock::now();
  for (int i = 0; i < kEvents; ++i) {
    store::Event e;
    e.id = secret::id("evt_");
    e.app_id = app.id;
    e.type = "message.received";
    e.seq_key = fmt::format("chat-{}", i % chats);
    e.payload = payload_of(e.id, i, chats);
    auto r = st->add_event({}, e);
    if (!r.ok() || !*r) ok = false;
  }
  // Every event answered, then every one marked.
  const auto give_up = Clock::now() + std::chrono::minutes(10);
  while (g_rx->answered() - answered_before < kEvents && Clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  for (;;) {
    auto stats = st->event_stats({}, app.id);
    if (stats.ok() && (*stats)["delivered"] == kEvents) break;
    if (Clock::now() >= give_up) {
      ok = false;
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const double ms = ms_since(t0);
  delivering.request_stop();
  delivering.join();
  return ok ? ms : -1;
}

// Sums of both loops over all rounds, by chat count.
std::map<int64_t, std::pair<double, double>> g_sums;

// Rounds of the bare loop and the outbox taking turns on one file, so that
// a busy machine's slow and quick spells fall on both alike; the
// benchmark's time is the outbox's.
void BM_OutboxVsBareInserts(benchmark::State& state) {
  const int64_t chats = state.range(0);
  const std::string file = file_of(chats);
  for (auto _ : state) {
    double bare_ms = 0, outbox_ms = 0;
    for (int round = 0; round < kRounds; ++round) {
      const double b = bare_inserts(file, chats);
      const double o = outbox(file, chats);
      if (b < 0 || o < 0) {
        state.SkipWithError("a loop failed");
        return;
      }
      bare_ms += b;
      outbox_ms += o;
    }
    g_sums[chats] = {bare_ms, outbox_ms};
    state.SetIterationTime(outbox_ms / 1e3 / kRounds);
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
}

BENCHMARK(BM_OutboxVsBareInserts)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1)
    ->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  g_dir = fs::temp_directory_path() / fmt::format("jovix-bench-outbox-{}", ::getpid());
  fs::create_directories(g_dir);
  mirvane::base::set_log_sink([](std::string_view) {}, mirvane::base::LogLevel::error);
  mirvane::bench::LoopbackHttpServer rx(boost::beast::http::status::no_content, "", "");
  g_rx = &rx;
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (const auto& [chats, sums] : g_sums) {
    const auto [bare_ms, outbox_ms] = sums;
    std::printf("outbox to a loopback webhook vs bare INSERTs of %d events in %lld chat%s (%d "
                "rounds each): ratio %.3f (%.0f delivered/s vs %.0f rows/s)\n",
                kEvents, static_cast<long long>(chats), chats == 1 ? "" : "s", kRounds,
                bare_ms / outbox_ms, kRounds * kEvents / (outbox_ms / 1e3),
                kRounds * kEvents / (bare_ms / 1e3));
  }
  std::error_code ec;
  fs::remove_all(g_dir, ec);
  return 0;
}
