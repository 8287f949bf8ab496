#include "jovix/internal/api/http_server.h"

#include "base/ascii.h"
#include "base/net/accept_loop.h"
#include "base/diag.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <future>
#include <list>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include <sys/socket.h>
#include <cerrno>

namespace jovix::api {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
using mirvane::base::make_error;
namespace net = mirvane::base::net;

namespace {

constexpr auto kHeaderTimeout = std::chrono::seconds(10);
constexpr auto kBodyTimeout = std::chrono::seconds(120);
constexpr auto kWriteTimeout = std::chrono::seconds(60);
constexpr std::size_t kHeaderLimit = 64 * 1024;

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// A one-time event between handlers of one connection: fire() before or
// after wait() began, wait() returns once it has fired. Used on the
// connection's executor only.
class Signal {
 public:
  explicit Signal(const asio::any_io_executor& ex) : timer_(ex, asio::steady_timer::time_point::max()) {}
  void fire() {
    fired_ = true;
    timer_.cancel();
  }
  asio::awaitable<void> wait() {
    while (!fired_) {
      auto [ec] = co_await timer_.async_wait(use_tuple);
      (void)ec;
    }
  }

 private:
  asio::steady_timer timer_;
  bool fired_ = false;
};

}  // namespace

mirvane::base::Result<std::pair<std::string, std::uint16_t>> split_host_port(
    std::string_view addr) {
  std::string host;
  std::string_view port;
  if (!addr.empty() && addr[0] == '[') {
    auto close = addr.find(']');
    if (close == std::string_view::npos || close + 1 >= addr.size() || addr[close + 1] != ':')
      return make_error("address {}: missing port in address", addr);
    host = std::string(addr.substr(1, close - 1));
    port = addr.substr(close + 2);
  } else {
    auto colon = addr.rfind(':');
    if (colon == std::string_view::npos) return make_error("address {}: missing port in address", addr);
    host = std::string(addr.substr(0, colon));
    if (host.find(':') != std::string::npos)
      return make_error("address {}: too many colons in address", addr);
    port = addr.substr(colon + 1);
  }
  unsigned v = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), v);
  if (port.empty() || ec != std::errc() || end != port.data() + port.size() || v > 65535)
    return make_error("address {}: invalid port", addr);
  return std::pair{host, static_cast<std::uint16_t>(v)};
}

mirvane::base::Result<std::string> resolve_listen_host(const std::string& host) {
  if (host.empty()) return std::string("0.0.0.0");
  beast::error_code ec;
  auto literal = asio::ip::make_address(host, ec);
  if (!ec) return literal.to_string();
  asio::io_context io;
  tcp::resolver resolver(io);
  auto found = resolver.resolve(host, "", tcp::resolver::passive, ec);
  if (ec) return make_error("resolve {}: {}", host, ec.message());
  // An IPv4 address where the name has one: "localhost" is 127.0.0.1 to
  // most clients, whatever order the resolver lists it in.
  std::optional<asio::ip::address> first;
  for (const auto& entry : found) {
    const auto a = entry.endpoint().address();
    if (a.is_v4()) return a.to_string();
    if (!first) first = a;
  }
  if (!first) return make_error("resolve {}: no address", host);
  return first->to_string();
}

mirvane::base::net::AdmissionLimits http_admission_limits(bool loopback) {
  net::AdmissionLimits l;
  l.max_open = 512;
  l.max_pending = 128;
  l.drop_from = 64;
  l.per_source = loopback ? 0 : 8;
  l.deadline = std::chrono::seconds(5);
  l.preauth_bytes = 8192;
  l.queue_wait = std::chrono::seconds(1);
  return l;
}

struct HttpServer::Impl {
  std::shared_ptr<const Router> router;
  const std::size_t io_threads;
  asio::io_context io;
  asio::thread_pool pool;       // admission and quick routes
  asio::thread_pool held_pool;  // routes that wait on a peer
  std::shared_ptr<tcp::acceptor> acceptor;
  std::shared_ptr<net::Admission> admission;
  std::vector<std::thread> io_pool;
  std::stop_source stop;          // every request, after the grace period
  std::stop_source streams_stop;  // streamed answers, at once
  std::atomic<bool> stopping{false};
  bool started = false;
  bool shut = false;

  mutable std::mutex mu;
  std::condition_variable idle;
  std::size_t active = 0;
  std::list<std::weak_ptr<beast::tcp_stream>> streams;

  Impl(std::shared_ptr<const Router> r, std::size_t quick, std::size_t held, std::size_t threads)
      : router(std::move(r)),
        io_threads(threads ? threads : std::max(1u, std::thread::hardware_concurrency())),
        io(static_cast<int>(io_threads)),
        pool(quick),
        held_pool(held) {}

  asio::awaitable<void> accept_loop() {
    net::AcceptOptions options;
    options.name = "jovix http server";
    // Each connection on a strand of its own over every I/O thread.
    options.connection_executor = [this] { return asio::any_io_executor(asio::make_strand(io)); };
    options.log = [](std::string_view line) { mirvane::base::diag_warn(line); };
    // Named, not temporaries of the awaited call (g++ 12 destroys those
    // twice).
    auto a = acceptor;
    auto adm = admission;
    net::ConnectionHandler handler = [this](tcp::socket socket, std::shared_ptr<net::Ticket> ticket) {
      auto stream = std::make_shared<beast::tcp_stream>(std::move(socket));
      std::list<std::weak_ptr<beast::tcp_stream>>::iterator it;
      {
        std::lock_guard lock(mu);
        it = streams.insert(streams.end(), stream);
      }
      return serve_connection(std::move(stream), it, std::move(ticket));
    };
    co_await net::accept_loop(std::move(a), std::move(adm), std::move(handler), std::move(options));
  }

  // Runs `f` on `on` and resumes here with its result.
  template <typename F>
  asio::awaitable<std::invoke_result_t<F>> on_pool(asio::thread_pool& on, F f) {
    using T = std::invoke_result_t<F>;
    co_return co_await asio::co_spawn(
        on, [f = std::move(f)]() mutable -> asio::awaitable<T> { co_return f(); },
        asio::use_awaitable);
  }

  static http::response<http::string_body> to_beast(const Response& r, unsigned version,
                                                    bool keep_alive) {
    http::response<http::string_body> res{static_cast<http::status>(r.status), version};
    for (const auto& [k, v] : r.headers) res.set(k, v);
    res.body() = r.body;
    res.prepare_payload();
    res.keep_alive(keep_alive);
    return res;
  }

  asio::awaitable<bool> write(beast::tcp_stream& s, const Response& r, unsigned version,
                              bool keep_alive, bool head, std::chrono::steady_clock::duration timeout) {
    auto res = to_beast(r, version, keep_alive);
    s.expires_after(timeout);
    http::response_serializer<http::string_body> sr{res};
    if (head) {
      auto [ec, n] = co_await http::async_write_header(s, sr, use_tuple);
      (void)n;
      co_return !ec;
    }
    auto [ec, n] = co_await http::async_write(s, sr, use_tuple);
    (void)n;
    co_return !ec;
  }

  void begin_request() {
    std::lock_guard lock(mu);
    ++active;
  }
  void end_request() {
    std::lock_guard lock(mu);
    --active;
    idle.notify_all();
  }

  asio::awaitable<void> serve_connection(std::shared_ptr<beast::tcp_stream> stream,
                                         std::list<std::weak_ptr<beast::tcp_stream>>::iterator it,
                                         std::shared_ptr<net::Ticket> ticket) {
    beast::flat_buffer buffer;
    // Until a request of the connection has shown who sends it (a valid key
    // or session), every request's head is read within the small limit,
    // and the admission's deadline bounds each request from the end of the
    // answer before it to the last byte of its body.
    bool admitted = false;
    bool first = true;
    // A pending connection is answered keep-alive only this long from its
    // accept; the answer after that closes it.
    const auto pending_until = std::chrono::steady_clock::now() + ticket->limits().deadline;
    for (;;) {
      if (stopping) break;
      if (!admitted && !first) ticket->restart_deadline();
      first = false;
      http::request_parser<http::empty_body> head_parser;
      head_parser.header_limit(admitted ? kHeaderLimit
                                        : static_cast<std::uint32_t>(ticket->limits().preauth_bytes));
      head_parser.body_limit(boost::none);
      stream->expires_after(admitted ? std::chrono::steady_clock::duration(kHeaderTimeout)
                                     : ticket->limits().deadline);
      auto [ec, n] = co_await http::async_read_header(*stream, buffer, head_parser, use_tuple);
      (void)n;
      if (ec) {
        if (ec != http::error::end_of_stream && ec != beast::error::timeout &&
            ec != asio::error::operation_aborted && ec != asio::error::connection_reset &&
            ec != asio::error::eof) {
          co_await write(*stream, text_response(400, "400 Bad Request"), 11, false, false,
                         admitted ? std::chrono::steady_clock::duration(kWriteTimeout) : ticket->limits().deadline);
        }
        break;
      }
      begin_request();
      bool keep = co_await handle_one(*stream, buffer, head_parser, *ticket, admitted, pending_until);
      end_request();
      if (!keep || stopping) break;
    }
    beast::error_code ignored;
    stream->socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream->socket().close(ignored);
    std::lock_guard lock(mu);
    streams.erase(it);
    idle.notify_all();
  }

  // Ends `req_stop` when the peer closes its side while the request is
  // worked on. Bytes of a next request end the watch without a verdict.
  asio::awaitable<void> watch_peer(beast::tcp_stream& s, std::shared_ptr<std::stop_source> req_stop,
                                   std::shared_ptr<asio::cancellation_signal> cancel) {
    auto& sock = s.socket();
    auto [ec] = co_await sock.async_wait(
        tcp::socket::wait_read, asio::bind_cancellation_slot(cancel->slot(), use_tuple));
    if (ec) co_return;
    char c;
    const auto n = ::recv(sock.native_handle(), &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) req_stop->request_stop();
  }

  // Awaits `work` while watching the peer; the watch ends with the work.
  template <typename T>
  asio::awaitable<T> watched(beast::tcp_stream& s, std::shared_ptr<std::stop_source> req_stop,
                             asio::awaitable<T> work) {
    auto cancel = std::make_shared<asio::cancellation_signal>();
    auto finished = std::make_shared<Signal>(s.get_executor());
    asio::co_spawn(s.get_executor(), watch_peer(s, req_stop, cancel),
                   [finished](std::exception_ptr) { finished->fire(); });
    T result = co_await std::move(work);
    cancel->emit(asio::cancellation_type::all);
    // The watch holds the socket: wait until it has let go of it.
    co_await finished->wait();
    co_return result;
  }

  // Runs `f` here, on the connection's strand, while watching the peer as
  // watched() does. The watch completes on another I/O thread, since this
  // one is busy with `f`, and there touches nothing but the descriptor and
  // the request's stop source (stopping a request that has ended does
  // nothing), so it is cancelled and not waited for.
  template <typename F>
  std::invoke_result_t<F> run_watched(beast::tcp_stream& s, std::shared_ptr<std::stop_source> req_stop, F f) {
    auto& sock = s.socket();
    sock.async_wait(tcp::socket::wait_read,
                    asio::bind_executor(io.get_executor(), [fd = sock.native_handle(),
                                                            req_stop](const beast::error_code& ec) {
                      if (ec) return;
                      char c;
                      const auto n = ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
                      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) req_stop->request_stop();
                    }));
    auto result = f();
    beast::error_code ignored;
    sock.cancel(ignored);
    return result;
  }

  // Writes a streamed answer: status and headers now, then the pieces the
  // response's stream function writes from a thread of its own, each sent
  // chunked (close-delimited for HTTP/1.0). The connection ends afterwards.
  asio::awaitable<void> stream_body(beast::tcp_stream& s, Response& res, unsigned version,
                                    std::shared_ptr<std::stop_source> req_stop) {
    http::response<http::empty_body> head{static_cast<http::status>(res.status), version};
    for (const auto& [k, v] : res.headers) head.set(k, v);
    const bool chunked = version >= 11;
    if (chunked) head.chunked(true);
    head.keep_alive(chunked);
    http::response_serializer<http::empty_body> sr{head};
    // No deadline on a stream: it lives as long as the client keeps it.
    s.expires_never();
    auto [hec, hn] = co_await http::async_write_header(s, sr, use_tuple);
    (void)hn;
    if (hec) co_return;

    class Writer : public StreamWriter {
     public:
      Writer(beast::tcp_stream& s, bool chunked) : s_(s), chunked_(chunked) {}
      bool write(std::string_view piece) override {
        if (failed_) return false;
        if (piece.empty()) return true;
        std::promise<bool> done;
        auto result = done.get_future();
        std::string bytes = chunked_ ? fmt::format("{:x}\r\n{}\r\n", piece.size(), piece)
                                     : std::string(piece);
        asio::post(s_.get_executor(), [this, &done, bytes = std::move(bytes)]() mutable {
          auto buf = std::make_shared<std::string>(std::move(bytes));
          asio::async_write(s_, asio::buffer(*buf),
                            [buf, &done](beast::error_code ec, std::size_t) { done.set_value(!ec); });
        });
        failed_ = !result.get();
        return !failed_;
      }

     private:
      beast::tcp_stream& s_;
      bool chunked_;
      bool failed_ = false;
    };

    // Streams end at once when the server shuts down; they never finish
    // by themselves.
    std::stop_callback on_shutdown(streams_stop.get_token(),
                                   [req_stop] { req_stop->request_stop(); });
    Writer writer(s, chunked);
    auto body = std::move(res.stream);
    auto finished = std::make_shared<Signal>(s.get_executor());
    std::thread runner([ex = s.get_executor(), &writer, &body, finished] {
      body(writer);
      asio::post(ex, [finished] { finished->fire(); });
    });
    auto wait_runner = [](std::shared_ptr<Signal> f) -> asio::awaitable<bool> {
      co_await f->wait();
      co_return true;
    };
    co_await watched(s, req_stop, wait_runner(finished));
    runner.join();
    if (chunked) {
      auto [wec, wn] = co_await asio::async_write(s, asio::buffer("0\r\n\r\n", 5), use_tuple);
      (void)wec;
      (void)wn;
    }
  }

  // One request whose headers are read; false when the connection must end.
  asio::awaitable<bool> handle_one(beast::tcp_stream& s, beast::flat_buffer& buffer,
                                   http::request_parser<http::empty_body>& head_parser,
                                   net::Ticket& ticket, bool& admitted,
                                   std::chrono::steady_clock::time_point pending_until) {
    auto& h = head_parser.get();
    const unsigned version = h.version();
    const bool head = h.method() == http::verb::head;
    const bool has_body = head_parser.content_length().has_value()
                              ? *head_parser.content_length() > 0
                              : head_parser.chunked();
    // However busily it asks, a connection that has not shown who it is
    // does not stay for long: once its time is up, this answer ends it.
    bool keep_alive = h.keep_alive() && (admitted || std::chrono::steady_clock::now() < pending_until);
    // A connection that has not shown who it is gets its answers within
    // the deadline too, so a client that does not read cannot hold it.
    auto write_timeout =
        admitted ? std::chrono::steady_clock::duration(kWriteTimeout) : ticket.limits().deadline;

    Request req;
    req.method = std::string(h.method_string());
    std::string_view target = h.target();
    auto q = target.find('?');
    req.path = std::string(target.substr(0, q));
    if (q != std::string_view::npos) req.query = std::string(target.substr(q + 1));
    for (const auto& f : h) req.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    // This request's context: ends when the client goes away or the server
    // shuts down.
    auto req_stop = std::make_shared<std::stop_source>();
    std::stop_callback on_shutdown(stop.get_token(), [req_stop] { req_stop->request_stop(); });
    req.stop = req_stop->get_token();
    {
      beast::error_code ec;
      const auto remote = s.socket().remote_endpoint(ec);
      if (!ec) req.peer = remote.address().to_string();
    }

    auto m = router->match(req.method, req.path);
    if (m.route == nullptr) {
      bool ok = co_await write(s, m.refusal, version, keep_alive && !has_body, head, write_timeout);
      co_return ok && keep_alive && !has_body;
    }
    const Route& route = *m.route;
    req.params = std::move(m.params);

    // A quick request without a body is admitted and handled at once, on
    // this connection's I/O thread: there is nothing to read between the
    // two steps, and quick work is short (held work has its own pool).
    const bool one_trip = !has_body && route.work == Work::quick;
    std::optional<Response> answered;
    if (one_trip) {
      if (!admitted) ticket.hold_deadline();
      struct Outcome {
        std::optional<Response> refused;
        Response res;
      };
      auto out = run_watched(s, req_stop, [&route, &req] {
        Outcome o;
        if (route.admit) o.refused = route.admit(req);
        if (!o.refused) o.res = route.handle(req);
        return o;
      });
      if (out.refused) {
        if (out.refused->drop) co_return false;
        bool ok = co_await write(s, *out.refused, version, keep_alive, head, write_timeout);
        co_return ok && keep_alive;
      }
      answered = std::move(out.res);
    } else if (route.admit) {
      auto refused = co_await watched(s, req_stop,
                                      on_pool(pool, [&route, &req] { return route.admit(req); }));
      if (refused) {
        if (refused->drop) co_return false;
        bool ok = co_await write(s, *refused, version, keep_alive && !has_body, head, write_timeout);
        co_return ok && keep_alive && !has_body;
      }
    }
    // A route whose admission found who sends the request (an app's valid
    // key, a console session) lifts the connection's limits for good; an
    // open route, or one that admits without finding anyone, leaves them.
    if (!admitted && req.admitted.has_value()) {
      if (!ticket.authenticated()) co_return false;
      admitted = true;
      keep_alive = h.keep_alive();
    }
    if (!admitted && ticket.cut()) co_return false;
    if (admitted) write_timeout = kWriteTimeout;

    if (has_body) {
      if (route.body_limit == 0) {
        // A body the route does not take stays unread; the connection ends.
        keep_alive = false;
      } else if (head_parser.content_length() && *head_parser.content_length() > route.body_limit) {
        const Response refusal = route.too_large ? route.too_large() : body_too_large();
        co_await write(s, refusal, version, false, head, write_timeout);
        co_return false;
      } else {
        // A client that waits to be told to send its body is told now.
        if (auto expect = req.header("Expect");
            expect && mirvane::base::eq_ignore_ascii_case(*expect, "100-continue") &&
            version >= 11) {
          s.expires_after(write_timeout);
          auto [cec, cn] = co_await asio::async_write(
              s, asio::buffer("HTTP/1.1 100 Continue\r\n\r\n", 25), use_tuple);
          (void)cn;
          if (cec) co_return false;
        }
        http::request_parser<http::string_body> body_parser{std::move(head_parser)};
        body_parser.body_limit(route.body_limit);
        // Still pending, the body has what is left of the request's
        // deadline (the admission cuts the connection then).
        s.expires_after(admitted ? std::chrono::steady_clock::duration(kBodyTimeout) : ticket.limits().deadline);
        auto [ec, n] = co_await http::async_read(s, buffer, body_parser, use_tuple);
        (void)n;
        if (ec == http::error::body_limit) {
          const Response refusal = route.too_large ? route.too_large() : body_too_large();
        co_await write(s, refusal, version, false, head, write_timeout);
          co_return false;
        }
        if (ec) co_return false;
        req.body = std::move(body_parser.get().body());
      }
    }

    // The request has arrived: working on it and answering it do not count
    // against its deadline.
    if (!admitted) ticket.hold_deadline();
    auto& workers = route.work == Work::held ? held_pool : pool;
    // Not a temporary of a conditional around the await (g++ 12 destroys
    // those twice).
    Response res;
    if (answered) {
      res = std::move(*answered);
    } else {
      res = co_await watched(s, req_stop, on_pool(workers, [&route, &req] { return route.handle(req); }));
    }
    if (res.drop || req_stop->stop_requested()) co_return false;
    if (res.stream && !head) {
      co_await stream_body(s, res, version, req_stop);
      co_return false;
    }
    bool ok = co_await write(s, res, version, keep_alive, head, write_timeout);
    co_return ok && keep_alive;
  }
};

HttpServer::HttpServer(std::shared_ptr<const Router> router, std::size_t quick_workers,
                       std::size_t held_workers, std::size_t io_threads)
    : impl_(std::make_unique<Impl>(std::move(router), quick_workers, held_workers, io_threads)) {}

HttpServer::~HttpServer() { shutdown(std::chrono::milliseconds(0)); }

mirvane::base::Status HttpServer::listen(const std::string& host, std::uint16_t port) {
  auto resolved = resolve_listen_host(host);
  if (!resolved.ok()) return std::move(resolved).error();
  beast::error_code ec;
  auto address = asio::ip::make_address(*resolved, ec);
  if (ec) return make_error("{}", ec.message());
  // The accept loop runs on a strand of its own (the loop's pauses and
  // the close from shutdown() meet there).
  auto a = std::make_shared<tcp::acceptor>(asio::make_strand(impl_->io));
  if (auto st = net::open_listening(*a, {address, port}, true); !st) return make_error("{}", st.error().full());
  impl_->acceptor = std::move(a);
  impl_->admission = net::Admission::make(http_admission_limits(address.is_loopback()));
  return {};
}

std::string HttpServer::address() const {
  beast::error_code ec;
  auto ep = impl_->acceptor->local_endpoint(ec);
  if (ep.address().is_v6()) return fmt::format("[{}]:{}", ep.address().to_string(), ep.port());
  return fmt::format("{}:{}", ep.address().to_string(), ep.port());
}

std::uint16_t HttpServer::port() const {
  beast::error_code ec;
  return impl_->acceptor->local_endpoint(ec).port();
}

void HttpServer::start() {
  if (impl_->started || !impl_->acceptor) return;
  impl_->started = true;
  asio::co_spawn(impl_->acceptor->get_executor(), impl_->accept_loop(), asio::detached);
  for (std::size_t i = 0; i < impl_->io_threads; ++i) {
    impl_->io_pool.emplace_back([this] {
      auto guard = asio::make_work_guard(impl_->io);
      impl_->io.run();
    });
  }
}

void HttpServer::shutdown(std::chrono::milliseconds grace) {
  if (impl_->shut) return;
  impl_->shut = true;
  impl_->stopping = true;
  impl_->streams_stop.request_stop();
  if (impl_->acceptor) {
    asio::post(impl_->acceptor->get_executor(), [this] {
      beast::error_code ec;
      impl_->acceptor->close(ec);
    });
  }
  {
    std::unique_lock lock(impl_->mu);
    impl_->idle.wait_for(lock, grace, [this] { return impl_->active == 0; });
  }
  impl_->stop.request_stop();
  // Idle connections (waiting for a next request) and any still busy end
  // now, each closed on its own strand.
  {
    std::lock_guard lock(impl_->mu);
    for (auto& w : impl_->streams) {
      if (auto s = w.lock()) {
        asio::post(s->get_executor(), [s] {
          beast::error_code ec;
          s->socket().shutdown(tcp::socket::shutdown_both, ec);
          s->socket().close(ec);
        });
      }
    }
  }
  impl_->pool.join();
  impl_->held_pool.join();
  if (!impl_->io_pool.empty()) {
    // The I/O threads end once every connection coroutine has unwound.
    {
      std::unique_lock lock(impl_->mu);
      impl_->idle.wait_for(lock, std::chrono::seconds(5),
                           [this] { return impl_->active == 0 && impl_->streams.empty(); });
    }
    impl_->io.stop();
    for (auto& t : impl_->io_pool) t.join();
  }
}

std::size_t HttpServer::active_requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->active;
}

}  // namespace jovix::api
