// Webhook delivery: 2,000 outbox events over 64 chats delivered by the
// deliverer (claim, sign, POST through the safe client, mark) on SQLite,
// against bare POSTs of the same bodies, 64 at a time, through the plain
// HTTP client to the same loopback receiver. And two tenants: one app's
// 2,000 events delivered by the running deliverer alone, against the same
// while another app's 20 older events go to a receiver that answers each
// after 5 s (the ratio is the first app's rate beside the slow one over its
// rate alone).
#include "jovix/internal/delivery/delivery.h"
#include "base/diag.h"
#include "jovix/internal/secret/secret.h"
#include "jovix/internal/store/store.h"
#include "base/http/client.h"
#include "loopback_http_server.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using namespace jovix;

// Both delivery benchmarks and both tenant runs send this many events, so their per-second figures
// compare directly.
constexpr int kEvents = 2000;
// Also the number of POSTs in flight in BM_BarePosts and the deliverer's batch in
// BM_SignedDeliveries, which keeps the two at the same width.
constexpr int kChats = 64;

// Set by main before any benchmark runs and removed with all its databases at the end.
fs::path g_dir;

// Answers every request with 204.
class Receiver {
 public:
  Receiver() : server_(http::status::no_content, "", "") {}
  std::string url() const { return server_.base() + "/hook"; }

 private:
  mirvane::bench::LoopbackHttpServer server_;
};

// Both point at locals of main, set before the benchmarks run, which use them without a null
// check.
Receiver* g_rx = nullptr;
mirvane::bench::LoopbackHttpServer* g_slow = nullptr;

// The same i gives the same bytes, so signed and bare runs carry equal bodies. For i = 70 the chat
// is chat-6 (70 % 64) and the id is evt_ followed by 70 padded with zeros to 24 digits; that id is
// separate from the random one the stored event gets.
std::string body_of(int i) {
  return fmt::format("{{\"chat\":\"chat-{}\",\"id\":\"evt_{:024}\",\"text\":\"message {}\"}}",
                     i % kChats, i, i);
}

void BM_SignedDeliveries(benchmark::State& state) {
  // Counts across iterations and calls, so each pass opens a new file and finds no events left
  // from the one before.
  static int n = 0;
  for (auto _ : state) {
    // Opening the store and queueing 2,000 events stay out of the time; only the delivery rounds
    // below are measured.
    state.PauseTiming();
    auto opened = store::Store::open({}, (g_dir / fmt::format("hooks-{}.db", ++n)).string());
    if (!opened.ok()) {
      state.SkipWithError("cannot open the store");
      break;
    }
    auto& st = **opened;
    auto box = *secret::Box::make("bench key");
    store::App app;
    app.id = secret::id("app_");
    app.owner_id = "usr_bench";
    app.name = "bench";
    app.webhook_url = g_rx->url();
    // Sealed with the same box that the deliverer is given below, which it needs to get the
    // signing secret back.
    app.webhook_secret = box.seal(secret::new_webhook_secret());
    (void)st.create_app({}, app);
    for (int i = 0; i < kEvents; ++i) {
      store::Event e;
      e.id = secret::id("evt_");
      e.app_id = app.id;
      e.type = "message.received";
      e.seq_key = fmt::format("chat-{}", i % kChats);
      e.payload = body_of(i);
      (void)st.add_event({}, e);
    }
    delivery::Config c;
    c.worker = "bench";
    // The receiver listens on loopback, so private targets have to be allowed.
    c.allow_private = true;
    c.batch = kChats;
    delivery::Deliverer d(st, box, c);
    state.ResumeTiming();
    int64_t sent = 0;
    // The rounds run on this thread, one after another, until their counts add up to kEvents. A
    // round that returns 0 would never move the sum, so it ends the loop as an error instead of
    // spinning.
    while (sent < kEvents) {
      int64_t got = d.round();
      if (got == 0) {
        state.SkipWithError("a round claimed nothing");
        break;
      }
      sent += got;
    }
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
}

void BM_BarePosts(benchmark::State& state) {
  for (auto _ : state) {
    asio::io_context ioc;
    mirvane::base::http::Client client(ioc.get_executor());
    int done = 0, failed = 0;
    for (int start = 0; start < kEvents; start += kChats) {
      // The last batch is short: 2,000 is 31 batches of 64 and one of 16.
      const int batch = std::min(kChats, kEvents - start);
      int waiting = batch;
      for (int i = start; i < start + batch; ++i) {
        mirvane::base::http::Request r;
        r.method = "POST";
        r.url = g_rx->url();
        r.body = body_of(i);
        r.headers = {{"Content-Type", "application/json"}};
        // The callback holds references to this batch's counters, so the batch must not be left
        // before `waiting` is back at 0. It runs inside run_one on this same thread, hence no
        // lock. A transport error and any status but 204 both count as failed.
        client.start(std::move(r), [&](mirvane::base::Result<mirvane::base::http::Response> res) {
          --waiting;
          ++done;
          if (!res.ok() || res->status != 204) ++failed;
        });
      }
      while (waiting > 0) {
        ioc.run_one();
      }
    }
    if (failed > 0) state.SkipWithError("a POST failed");
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
}

// The first app's kEvents delivered by `run`, optionally beside an app
// whose receiver answers after 5 s; timed until the first app's events are
// all marked delivered.
void fast_tenant(benchmark::State& state, bool beside_slow) {
  // Shared by both tenant benchmarks, so the second to run does not reopen a file of the first.
  static int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto opened = store::Store::open({}, (g_dir / fmt::format("tenants-{}.db", ++n)).string());
    if (!opened.ok()) {
      state.SkipWithError("cannot open the store");
      break;
    }
    auto& st = **opened;
    auto box = *secret::Box::make("bench key");
    auto make_app = [&](const std::string& url) {
      store::App app;
      app.id = secret::id("app_");
      app.owner_id = "usr_bench";
      app.name = "bench";
      app.webhook_url = url;
      app.webhook_secret = box.seal(secret::new_webhook_secret());
      (void)st.create_app({}, app);
      return app;
    };
    // Spreads `count` events over `chats` keys in turn; with 20 and 20 every event has a chat of
    // its own, so none is queued behind another of the same chat.
    auto queue = [&](const store::App& app, int count, int chats) {
      for (int i = 0; i < count; ++i) {
        store::Event e;
        e.id = secret::id("evt_");
        e.app_id = app.id;
        e.type = "message.received";
        e.seq_key = fmt::format("chat-{}", i % chats);
        e.payload = body_of(i);
        (void)st.add_event({}, e);
      }
    };
    // Queued before the fast app's events so that the slow ones are the older; the other order
    // would measure a different case.
    if (beside_slow) queue(make_app(g_slow->base() + "/hook"), 20, 20);
    const store::App fast = make_app(g_rx->url());
    queue(fast, kEvents, kChats);
    // The batch size is left at its default here, unlike in BM_SignedDeliveries.
    delivery::Config c;
    c.worker = "bench";
    c.allow_private = true;
    delivery::Deliverer d(st, box, c);
    state.ResumeTiming();
    std::jthread delivering([&d](std::stop_token stop) { d.run(stop); });
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    // Only the fast app's count is asked for, so slow events still undelivered do not hold up the
    // end. Polling each millisecond adds about that much to the time at most, beyond the query
    // itself.
    for (;;) {
      auto stats = st.event_stats({}, fast.id);
      if (stats.ok() && (*stats)["delivered"] == kEvents) break;
      if (std::chrono::steady_clock::now() >= give_up) {
        state.SkipWithError("the first app's events were not all delivered");
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Stopping the deliverer may have to wait for work still in hand, which is not part of the
    // fast app's delivery time.
    state.PauseTiming();
    delivering.request_stop();
    delivering.join();
    // The next iteration's pause, and the library's own stop after the last one, expect a running
    // timer.
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
}

void BM_FastTenantAlone(benchmark::State& state) { fast_tenant(state, false); }
void BM_FastTenantBesideSlow(benchmark::State& state) { fast_tenant(state, true); }

// Real time, because the work is mostly waiting on sockets and partly done on other threads, which
// this thread's CPU time would miss.
BENCHMARK(BM_SignedDeliveries)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BarePosts)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FastTenantAlone)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FastTenantBesideSlow)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  g_dir = fs::temp_directory_path() / fmt::format("jovix-bench-hooks-{}", ::getpid());
  fs::create_directories(g_dir);
  // The sink drops what it is given, so log lines do not mix with the benchmark report.
  mirvane::base::set_log_sink([](std::string_view) {}, mirvane::base::LogLevel::error);
  Receiver rx;
  g_rx = &rx;
  mirvane::bench::LoopbackHttpServer slow(http::status::no_content, "", "", std::chrono::seconds(5));
  g_slow = &slow;
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const double signed_ms = reporter.time_of("BM_SignedDeliveries");
  const double bare_ms = reporter.time_of("BM_BarePosts");
  if (signed_ms > 0 && bare_ms > 0) {
    // Times are in milliseconds, hence the 1e3: 500 ms for 2,000 events is 4,000 per second. This
    // ratio is time over time, so above 1 means signed delivery is slower.
    std::printf("signed deliveries (claim, sign, POST, mark) vs bare POSTs of %d bodies: ratio "
                "%.2f (%.0f vs %.0f per second)\n",
                kEvents, signed_ms / bare_ms, kEvents / (signed_ms / 1e3),
                kEvents / (bare_ms / 1e3));
  }
  const double alone_ms = reporter.time_of("BM_FastTenantAlone");
  const double beside_ms = reporter.time_of("BM_FastTenantBesideSlow");
  if (alone_ms > 0 && beside_ms > 0) {
    // Here the ratio is turned round to compare rates: 500 ms alone and 1,000 ms beside the slow
    // app give 0.50, and 1 means no slowdown.
    std::printf("one app's %d events beside an app whose receiver answers after 5 s vs alone: "
                "ratio %.2f (%.0f vs %.0f per second)\n",
                kEvents, alone_ms / beside_ms, kEvents / (beside_ms / 1e3),
                kEvents / (alone_ms / 1e3));
  }
  std::error_code ec;
  // With an error code given, a failed cleanup does not throw.
  fs::remove_all(g_dir, ec);
  return 0;
}
