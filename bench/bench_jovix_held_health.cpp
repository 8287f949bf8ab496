// The gateway's health check while sixteen requests are held on the pool
// for upstream calls (eight as long polls and eight as hung sends would
// be), against the same check on an idle server: one keep-alive loopback
// client asks GET /healthz over and over. The ratio stays near 1 when held
// work never takes the threads that answer quick routes.
#include "jovix/internal/api/app_source.h"
#include "jovix/internal/api/http_server.h"
#include "jovix/internal/api/server.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using namespace jovix;

constexpr int kHeld = 16;

// No app is ever asked for: only the health route and the held route run.
class NoApps : public api::AppSource {
 public:
  mirvane::base::Result<store::App> get_app(store::Context, std::string_view) override {
    return mirvane::base::Error("no apps");
  }
  mirvane::base::Result<store::KeyOwner> app_by_key_hash(store::Context, std::string_view) override {
    return mirvane::base::Error("no apps");
  }
  mirvane::base::Status touch_api_key(store::Context, std::string_view) override { return {}; }
  mirvane::base::Result<std::map<std::string, std::int64_t>> event_stats(store::Context,
                                                                         std::string_view) override {
    return std::map<std::string, std::int64_t>{};
  }
  std::int64_t now() const override { return store::system_now(); }
};

// A server whose /held route waits, on the held pool, until the request's
// client leaves or the server ends, as a hung upstream call does.
struct Gateway {
  NoApps apps;
  api::Server server{apps, api::Config{}};
  std::unique_ptr<api::HttpServer> http;
  std::mutex mu;
  std::condition_variable_any cv;
  int held = 0;

  Gateway() {
    api::Route held_route;
    held_route.method = "GET";
    held_route.pattern = "/held";
    held_route.work = api::Work::held;
    held_route.handle = [this](api::Request& req) {
      std::unique_lock lock(mu);
      ++held;
      cv.notify_all();
      cv.wait(lock, req.stop, [] { return false; });
      --held;
      api::Response r;
      r.drop = true;
      return r;
    };
    server.add_route(std::move(held_route));
    http = std::make_unique<api::HttpServer>(server.handler());
    if (!http->listen("127.0.0.1", 0).ok()) std::abort();
    http->start();
  }
  ~Gateway() { http->shutdown(std::chrono::seconds(5)); }
};

struct Client {
  asio::io_context io;
  asio::ip::tcp::socket socket{io};
  boost::beast::flat_buffer buffer;

  explicit Client(std::uint16_t port) {
    socket.connect({asio::ip::make_address("127.0.0.1"), port});
  }
  // One request; the answer's status (0 when none came).
  int get(const std::string& target) {
    http::request<http::empty_body> req{http::verb::get, target, 11};
    req.set(http::field::host, "127.0.0.1");
    boost::beast::error_code ec;
    http::write(socket, req, ec);
    if (ec) return 0;
    http::response<http::string_body> res;
    http::read(socket, buffer, res, ec);
    return ec ? 0 : res.result_int();
  }
};

void health_loop(benchmark::State& state, int held) {
  Gateway g;
  std::vector<std::unique_ptr<Client>> holders;
  std::vector<std::jthread> waiting;
  for (int i = 0; i < held; ++i) {
    holders.push_back(std::make_unique<Client>(g.http->port()));
    waiting.emplace_back([c = holders.back().get()] { c->get("/held"); });
  }
  {
    std::unique_lock lock(g.mu);
    g.cv.wait(lock, [&] { return g.held == held; });
  }
  Client c(g.http->port());
  for (auto _ : state) {
    if (c.get("/healthz") != 200) {
      state.SkipWithError("the health check did not answer 200");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  for (auto& h : holders) {
    boost::system::error_code ec;
    h->socket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
  }
}

void BM_HealthIdle(benchmark::State& state) { health_loop(state, 0); }
void BM_HealthWhileHeld(benchmark::State& state) { health_loop(state, kHeld); }

BENCHMARK(BM_HealthIdle)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_HealthWhileHeld)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const double idle = reporter.time_of("BM_HealthIdle");
  const double held = reporter.time_of("BM_HealthWhileHeld");
  if (idle > 0 && held > 0) {
    std::printf("GET /healthz with %d held upstream requests vs on an idle server: ratio %.2f "
                "(%.0f us vs %.0f us per request)\n",
                kHeld, held / idle, held, idle);
  }
  return 0;
}
