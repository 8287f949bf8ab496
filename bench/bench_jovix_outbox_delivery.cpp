// The outbox end to end: 2,000 events queued one by one while the running
// deliverer (its own thread, default settings) POSTs them signed to a
// loopback receiver answering 204, until the store has every one marked
// delivered; against a bare loop of as many single-row INSERTs into a plain
// table of the same SQLite file, with the store's connection settings. Once
// with every event in one chat (strictly one after another) and once spread
// over 100 chats. The ratio is the outbox's throughput over the bare loop's.
#include "jovix/internal/delivery/delivery.h"
#include "jovix/internal/plog/plog.h"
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
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace jovix;

constexpr int kEvents = 2000;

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

void BM_BareInsert(benchmark::State& state) {
  const int64_t chats = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    open_or_die(file_of(chats)).reset();  // the store's schema, then its file closed
    sqlite3* db = nullptr;
    if (sqlite3_open(file_of(chats).c_str(), &db) != SQLITE_OK) {
      state.SkipWithError("cannot open");
      break;
    }
    sqlite3_exec(db,
                 "PRAGMA busy_timeout(10000); PRAGMA journal_mode(WAL); PRAGMA foreign_keys(1); "
                 "CREATE TABLE IF NOT EXISTS bare_rows (seq INTEGER PRIMARY KEY AUTOINCREMENT, "
                 "id TEXT NOT NULL, seq_key TEXT NOT NULL, payload TEXT NOT NULL)",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO bare_rows (id, seq_key, payload) VALUES (?, ?, ?)", -1, &ins,
                       nullptr);
    state.ResumeTiming();
    for (int i = 0; i < kEvents; ++i) {
      const std::string id = secret::id("evt_");
      const std::string key = fmt::format("chat-{}", i % chats);
      const std::string payload = payload_of(id, i, chats);
      sqlite3_bind_text(ins, 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(ins, 2, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(ins, 3, payload.data(), static_cast<int>(payload.size()), SQLITE_TRANSIENT);
      if (sqlite3_step(ins) != SQLITE_DONE) state.SkipWithError("insert failed");
      sqlite3_reset(ins);
    }
    state.PauseTiming();
    sqlite3_finalize(ins);
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
}

void BM_OutboxToWebhook(benchmark::State& state) {
  const int64_t chats = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    auto st = open_or_die(file_of(chats));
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
    state.ResumeTiming();
    for (int i = 0; i < kEvents; ++i) {
      store::Event e;
      e.id = secret::id("evt_");
      e.app_id = app.id;
      e.type = "message.received";
      e.seq_key = fmt::format("chat-{}", i % chats);
      e.payload = payload_of(e.id, i, chats);
      auto r = st->add_event({}, e);
      if (!r.ok() || !*r) state.SkipWithError("queueing failed");
    }
    // Every event answered, then every one marked.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (g_rx->answered() - answered_before < kEvents &&
           std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    for (;;) {
      auto stats = st->event_stats({}, app.id);
      if (stats.ok() && (*stats)["delivered"] == kEvents) break;
      if (std::chrono::steady_clock::now() >= give_up) {
        state.SkipWithError("not every event was delivered");
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    state.PauseTiming();
    delivering.request_stop();
    delivering.join();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
}

BENCHMARK(BM_BareInsert)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_OutboxToWebhook)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  g_dir = fs::temp_directory_path() / fmt::format("jovix-bench-outbox-{}", ::getpid());
  fs::create_directories(g_dir);
  plog::set_sink([](std::string_view) {});
  mirvane::bench::LoopbackHttpServer rx(boost::beast::http::status::no_content, "", "");
  g_rx = &rx;
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (int chats : {1, 100}) {
    const double outbox = reporter.time_of(fmt::format("BM_OutboxToWebhook/{}/", chats));
    const double bare = reporter.time_of(fmt::format("BM_BareInsert/{}/", chats));
    if (outbox > 0 && bare > 0) {
      std::printf("outbox to a loopback webhook vs bare INSERTs of %d events in %d chat%s: ratio "
                  "%.3f (%.0f delivered/s vs %.0f rows/s)\n",
                  kEvents, chats, chats == 1 ? "" : "s", bare / outbox, kEvents / (outbox / 1e3),
                  kEvents / (bare / 1e3));
    }
  }
  std::error_code ec;
  fs::remove_all(g_dir, ec);
  return 0;
}
