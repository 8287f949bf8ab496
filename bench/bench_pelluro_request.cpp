// Connector-service round trips: 200 sequential `pelluro_request` calls
// (URL building, headers, the shared client, JSON parse and record decode)
// to a loopback Beast server, against a bare libcurl handle that reuses its
// connection for the same GETs and nothing more. Prints the ratio.
#include "base/runtime.h"
#include "core/links/connectors/pelluro_records.h"
#include "core/links/connectors/pelluro_transport.h"
#include "loopback_http_server.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http.hpp>
#include <curl/curl.h>

#include <cstdio>
#include <future>
#include <string>
#include <thread>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using namespace mirvane::core::pelluro;

// Both benchmarks fetch the same small catalogue from one loopback server, 200 times in a row per
// pass. The first runs its requests in a coroutine on the runtime's executor while the benchmark
// thread waits for the number of failures; the second calls libcurl directly on the benchmark
// thread. main must set g_server before running them, as both build their address from it.
constexpr int kTrips = 200;
// "data" holds exactly one record; trips counts a reply that decodes to any other number as
// failed.
constexpr const char* kReply =
    R"({"categories":[{"name":"mail","title":"Mail"}],"data":[{"name":"gmail","title":"Gmail",)"
    R"("description":"Read and send mail","category":"mail","avatar_url":"https://x/gmail.svg"}]})";

using Server = mirvane::bench::LoopbackHttpServer;

// Points to a local of main, which outlives the benchmark run.
Server* g_server = nullptr;

// Awaits each reply before the next request, so one is in flight at a time. ctx is taken by value
// and so lives in the coroutine's frame. Failures are counted without stopping, and an error is
// printed only while the count is 0, so 200 failing requests give one line.
asio::awaitable<int> trips(RequestContext ctx) {
  int failed = 0;
  for (int i = 0; i < kTrips; ++i) {
    // Built anew for each trip because the call takes them by move.
    Segments segments{"v1", "connectors"};
    Pairs query{{"external_user_id", ctx.external_user_id}, {"lang", "en"}};
    auto r = co_await pelluro_request<CatalogReply>(ctx, "GET", std::move(segments), std::move(query),
                                                    std::nullopt);
    if (!r.ok() && failed == 0) std::fprintf(stderr, "request failed: %s\n", r.error().full().c_str());
    if (!r.ok() || r->data.size() != 1) ++failed;
  }
  co_return failed;
}

void BM_PelluroRequest(benchmark::State& state) {
  auto ctx = pelluro_custom_target(g_server->base(), "bench-key", "bench-user");
  if (!ctx.ok()) {
    state.SkipWithError("no target");
    return;
  }
  for (auto _ : state) {
    // A promise can be set only once, so each pass needs its own.
    std::promise<int> done;
    auto got = done.get_future();
    // An exception counts as all 200 trips failed; without setting the promise in that case too,
    // got.get() would wait forever.
    asio::co_spawn(mirvane::base::agent_runtime().executor(), trips(*ctx),
                   [&done](std::exception_ptr e, int failed) { done.set_value(e ? kTrips : failed); });
    if (got.get() != 0) {
      state.SkipWithError("a request failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kTrips);
}

// libcurl may deliver one body in several pieces, so each is appended. Returning any number other
// than size * n would make the transfer fail.
size_t keep_body(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

void BM_BareCurl(benchmark::State& state) {
  // Written out to match the segments and query in trips; change them together, or the two
  // benchmarks ask for different things.
  const std::string url = g_server->base() + "/v1/connectors?external_user_id=bench-user&lang=en";
  // One handle serves all passes, which is what lets libcurl keep the connection open.
  CURL* curl = curl_easy_init();
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keep_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  for (auto _ : state) {
    for (int i = 0; i < kTrips; ++i) {
      // Cleared first, so the check for an empty body is about this trip and not the one before.
      body.clear();
      if (curl_easy_perform(curl) != CURLE_OK || body.empty()) {
        state.SkipWithError("a request failed");
        break;
      }
    }
  }
  curl_easy_cleanup(curl);
  state.SetItemsProcessed(state.iterations() * kTrips);
}

BENCHMARK(BM_PelluroRequest)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_BareCurl)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  Server server(http::status::ok, "application/json", kReply);
  g_server = &server;
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const double ours = reporter.time_of("BM_PelluroRequest");
  const double bare = reporter.time_of("BM_BareCurl");
  if (ours > 0 && bare > 0) {
    // Times are taken as milliseconds per pass: 100 ms for 200 trips is 200 / 0.1 = 2000 per
    // second.
    std::printf("pelluro_request vs a bare reused libcurl handle, %d round trips: ratio %.2f "
                "(%.0f vs %.0f per second)\n",
                kTrips, ours / bare, kTrips / (ours / 1e3), kTrips / (bare / 1e3));
  }
  return 0;
}
