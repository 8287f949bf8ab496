// Test support: an HTTP/1.1 server on a loopback port, on a thread of its
// own. Each request is read whole (of any size) and handed to `answer`, a
// coroutine on the server's context, with a response of status 200 that
// keeps the connection alive as the request asks. `answer` returns true to
// have that response sent (the connection then serves the next request
// while both sides keep it alive), or false when it answered on the socket
// itself or will not answer, which ends the connection. Connections,
// requests and the responses sent are counted.
//
// A class built on it that holds state `answer` uses calls stop() first
// in its destructor, so that no request is answered while that state goes.
#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace mirvane::testing {

class LoopbackHttp {
 public:
  using Request = boost::beast::http::request<boost::beast::http::string_body>;
  using Response = boost::beast::http::response<boost::beast::http::string_body>;
  using Socket = boost::asio::ip::tcp::socket;
  using Answer = std::function<boost::asio::awaitable<bool>(Socket&, const Request&, Response&)>;

  explicit LoopbackHttp(Answer answer)
      : answer_(std::move(answer)),
        acceptor_(ioc_, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0)) {
    boost::asio::co_spawn(ioc_, accept(), boost::asio::detached);
    thread_ = std::thread([this] { ioc_.run(); });
  }
  ~LoopbackHttp() { stop(); }
  LoopbackHttp(const LoopbackHttp&) = delete;
  LoopbackHttp& operator=(const LoopbackHttp&) = delete;

  // Ends the serving; nothing is answered after it returns.
  void stop() {
    if (!thread_.joinable()) return;
    ioc_.stop();
    thread_.join();
  }

  uint16_t port() const { return acceptor_.local_endpoint().port(); }
  // "http://127.0.0.1:<port><path>".
  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port()) + std::string(path);
  }
  // The server's context, for timers of `answer`.
  boost::asio::io_context& context() { return ioc_; }

  std::atomic<int> connections{0};
  std::atomic<int> requests{0};
  std::atomic<int> answered{0};  // responses sent by the server (not those `answer` wrote itself)

 private:
  boost::asio::awaitable<void> accept() {
    for (;;) {
      Socket s = co_await acceptor_.async_accept(boost::asio::use_awaitable);
      ++connections;
      boost::asio::co_spawn(ioc_, serve(std::move(s)), boost::asio::detached);
    }
  }

  boost::asio::awaitable<void> serve(Socket s) {
    namespace http = boost::beast::http;
    boost::beast::flat_buffer buf;
    try {
      for (;;) {
        http::request_parser<http::string_body> parser;
        parser.body_limit(boost::none);  // any size, not Beast's 1 MiB
        co_await http::async_read(s, buf, parser, boost::asio::use_awaitable);
        Request req = parser.release();
        ++requests;
        Response res{http::status::ok, req.version()};
        res.keep_alive(req.keep_alive());
        if (!co_await answer_(s, req, res)) co_return;
        res.prepare_payload();
        co_await http::async_write(s, res, boost::asio::use_awaitable);
        ++answered;
        if (!res.keep_alive()) co_return;
      }
    } catch (const std::exception&) {
      // the peer went away
    }
  }

  Answer answer_;
  boost::asio::io_context ioc_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
};

}  // namespace mirvane::testing
