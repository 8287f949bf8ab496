// The gateway's API throughput: GET /v1/app with a valid key from many
// keep-alive loopback clients at once, against the real gateway (the SQLite
// store in a temporary folder, the key checked and the app's event counts
// read on every request), and against a bare Beast server answering the
// same JSON body on as many I/O threads (a strand per connection), both
// driven by the same clients. The ratio is the gateway's requests per
// second over the bare server's; near 1 when the gateway's own work (the
// route, the store, the hops to its worker pool) costs little next to the
// HTTP I/O.
#include "jovix/internal/api/app_source.h"
#include "jovix/internal/api/http_server.h"
#include "jovix/internal/api/server.h"
#include "jovix/internal/secret/secret.h"
#include "jovix/internal/store/store.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
using namespace jovix;

constexpr int kClients = 64;
// Requests each client sends per iteration.
constexpr int kPerClient = 20;
// Clients per key: one key's requests in progress are capped.
constexpr int kClientsPerKey = 8;

std::size_t io_threads() { return std::max(1u, std::thread::hardware_concurrency()); }

// The real gateway on a fresh SQLite store with one app and its keys.
struct Gateway {
  std::filesystem::path dir;
  std::unique_ptr<store::Store> st;
  std::unique_ptr<api::StoreAppSource> apps;
  std::unique_ptr<api::Server> server;
  std::unique_ptr<api::HttpServer> http;
  std::vector<std::string> keys;
  std::string body;  // the answer's JSON, for the bare server

  Gateway() {
    char tmpl[] = "/tmp/bench_jovix_api.XXXXXX";
    if (!::mkdtemp(tmpl)) std::abort();
    dir = tmpl;
    auto s = store::Store::open({}, (dir / "jovix.db").string());
    if (!s.ok()) std::abort();
    st = std::move(*s);
    store::App app;
    app.id = "app_bench";
    app.name = "bench";
    if (!st->create_app({}, app).ok()) std::abort();
    for (int i = 0; i < kClients / kClientsPerKey; ++i) {
      std::string text = secret::new_api_key();
      store::APIKey key;
      key.id = secret::id("key_");
      key.app_id = app.id;
      key.name = "bench";
      key.prefix = text.substr(0, 8);
      if (!st->create_api_key({}, key, secret::hash_key(text)).ok()) std::abort();
      keys.push_back(std::move(text));
    }
    apps = std::make_unique<api::StoreAppSource>(*st);
    server = std::make_unique<api::Server>(*apps, api::Config{});
    http = std::make_unique<api::HttpServer>(server->handler());
    if (!http->listen("127.0.0.1", 0).ok()) std::abort();
    http->start();
  }
  ~Gateway() {
    http->shutdown(std::chrono::seconds(5));
    http.reset();
    server.reset();
    apps.reset();
    st.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// A bare keep-alive Beast server: every request gets `body` as JSON.
class BareServer {
 public:
  explicit BareServer(std::string body) : body_(std::move(body)), io_(static_cast<int>(io_threads())) {
    acceptor_.open(tcp::v4());
    acceptor_.bind({asio::ip::make_address("127.0.0.1"), 0});
    acceptor_.listen(asio::socket_base::max_listen_connections);
    asio::co_spawn(acceptor_.get_executor(), accept(), asio::detached);
    for (std::size_t i = 0; i < io_threads(); ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~BareServer() {
    io_.stop();
    for (auto& t : threads_) t.join();
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

 private:
  asio::awaitable<void> accept() {
    for (;;) {
      auto socket = co_await acceptor_.async_accept(asio::make_strand(io_), asio::use_awaitable);
      auto ex = socket.get_executor();
      asio::co_spawn(ex, serve(beast::tcp_stream(std::move(socket))), asio::detached);
    }
  }
  asio::awaitable<void> serve(beast::tcp_stream stream) {
    beast::flat_buffer buffer;
    for (;;) {
      http::request<http::string_body> req;
      auto [ec, n] = co_await http::async_read(stream, buffer, req, asio::as_tuple(asio::use_awaitable));
      (void)n;
      if (ec) co_return;
      http::response<http::string_body> res{http::status::ok, req.version()};
      res.set(http::field::content_type, "application/json");
      res.body() = body_;
      res.prepare_payload();
      res.keep_alive(req.keep_alive());
      auto [wec, wn] = co_await http::async_write(stream, res, asio::as_tuple(asio::use_awaitable));
      (void)wn;
      if (wec || !req.keep_alive()) co_return;
    }
  }

  std::string body_;
  asio::io_context io_;
  tcp::acceptor acceptor_{asio::make_strand(io_)};
  std::vector<std::thread> threads_;
};

// kClients keep-alive connections driven from a few threads of their own;
// each round, every client sends kPerClient requests one after another.
class Clients {
 public:
  Clients(std::uint16_t port, const std::vector<std::string>& keys) {
    for (int i = 0; i < kClients; ++i) {
      auto c = std::make_unique<Conn>(io_);
      c->socket.connect({asio::ip::make_address("127.0.0.1"), port});
      c->socket.set_option(tcp::no_delay(true));
      const std::string auth = keys.empty() ? "" : "Authorization: Bearer " + keys[i / kClientsPerKey] + "\r\n";
      c->request = "GET /v1/app HTTP/1.1\r\nHost: 127.0.0.1\r\n" + auth + "\r\n";
      conns_.push_back(std::move(c));
    }
  }
  // One round; false when an answer was not 200.
  bool round() {
    std::atomic<int> failures{0};
    for (auto& c : conns_) asio::co_spawn(io_, run(*c, failures), asio::detached);
    io_.restart();
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) threads.emplace_back([this] { io_.run(); });
    io_.run();
    for (auto& t : threads) t.join();
    return failures == 0;
  }
  // The body of one answer.
  std::string sample() {
    auto& c = *conns_.front();
    asio::write(c.socket, asio::buffer(c.request));
    http::response<http::string_body> res;
    http::read(c.socket, c.buffer, res);
    return res.body();
  }

 private:
  struct Conn {
    explicit Conn(asio::io_context& io) : socket(io) {}
    tcp::socket socket;
    std::string request;
    beast::flat_buffer buffer;
  };
  static asio::awaitable<void> run(Conn& c, std::atomic<int>& failures) {
    for (int i = 0; i < kPerClient; ++i) {
      auto [wec, wn] = co_await asio::async_write(c.socket, asio::buffer(c.request),
                                                  asio::as_tuple(asio::use_awaitable));
      (void)wn;
      http::response<http::string_body> res;
      auto [rec, rn] = co_await http::async_read(c.socket, c.buffer, res, asio::as_tuple(asio::use_awaitable));
      (void)rn;
      if (wec || rec || res.result() != http::status::ok) {
        ++failures;
        co_return;
      }
    }
  }

  asio::io_context io_;
  std::vector<std::unique_ptr<Conn>> conns_;
};

std::unique_ptr<Gateway> gateway;
std::string answer_body;

void drive(benchmark::State& state, std::uint16_t port, const std::vector<std::string>& keys) {
  Clients clients(port, keys);
  for (auto _ : state) {
    if (!clients.round()) {
      state.SkipWithError("an answer was not 200");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kClients * kPerClient);
}

void BM_Gateway(benchmark::State& state) { drive(state, gateway->http->port(), gateway->keys); }

void BM_BareBeast(benchmark::State& state) {
  BareServer bare(answer_body);
  drive(state, bare.port(), {});
}

BENCHMARK(BM_Gateway)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareBeast)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  gateway = std::make_unique<Gateway>();
  {
    Clients one(gateway->http->port(), gateway->keys);
    answer_body = one.sample();
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  gateway.reset();
  const double ours = reporter.time_of("BM_Gateway");
  const double bare = reporter.time_of("BM_BareBeast");
  if (ours > 0 && bare > 0) {
    const double n = kClients * kPerClient;
    std::printf("GET /v1/app with a key, %d keep-alive clients, %zu I/O threads, gateway vs bare Beast: "
                "ratio %.2f (%.0f vs %.0f requests/s)\n",
                kClients, io_threads(), bare / ours, n / ours * 1000, n / bare * 1000);
  }
  return 0;
}
