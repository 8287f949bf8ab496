// A keep-alive HTTP server on 127.0.0.1 for benchmarks: it reads each
// request whole (any size) and gives every one the same answer (status,
// content type and body), after `delay` when one is given, on its own
// thread until it is destroyed, and counts the answers it wrote. Beast only,
// so the gateway's benchmarks can use it too.
#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <string>
#include <thread>
#include <utility>

namespace mirvane::bench {

class LoopbackHttpServer {
 public:
  LoopbackHttpServer(boost::beast::http::status status, std::string content_type, std::string body,
                     std::chrono::milliseconds delay = {})
      : status_(status),
        content_type_(std::move(content_type)),
        body_(std::move(body)),
        delay_(delay),
        acceptor_(ioc_, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0)) {
    boost::asio::co_spawn(ioc_, accept(), boost::asio::detached);
    thread_ = std::thread([this] { ioc_.run(); });
  }
  ~LoopbackHttpServer() {
    ioc_.stop();
    thread_.join();
  }
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  // "http://127.0.0.1:<port>"
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port()); }
  // Answers written so far (any thread).
  std::uint64_t answered() const { return answered_.load(); }

 private:
  using tcp = boost::asio::ip::tcp;

  boost::asio::awaitable<void> accept() {
    for (;;) {
      tcp::socket s = co_await acceptor_.async_accept(boost::asio::use_awaitable);
      boost::asio::co_spawn(ioc_, serve(std::move(s)), boost::asio::detached);
    }
  }
  boost::asio::awaitable<void> serve(tcp::socket s) {
    namespace http = boost::beast::http;
    boost::beast::flat_buffer buf;
    try {
      for (;;) {
        http::request_parser<http::string_body> parser;
        parser.body_limit(boost::none);
        co_await http::async_read(s, buf, parser, boost::asio::use_awaitable);
        const auto& req = parser.get();
        if (delay_.count() > 0) {
          boost::asio::steady_timer wait(ioc_, delay_);
          co_await wait.async_wait(boost::asio::use_awaitable);
        }
        http::response<http::string_body> res{status_, req.version()};
        if (!content_type_.empty()) res.set(http::field::content_type, content_type_);
        res.body() = body_;
        res.prepare_payload();
        res.keep_alive(req.keep_alive());
        co_await http::async_write(s, res, boost::asio::use_awaitable);
        ++answered_;
        if (!res.keep_alive()) co_return;
      }
    } catch (const std::exception&) {
    }
  }

  const boost::beast::http::status status_;
  const std::string content_type_;
  const std::string body_;
  const std::chrono::milliseconds delay_;
  boost::asio::io_context ioc_;
  tcp::acceptor acceptor_;
  std::thread thread_;
  std::atomic<std::uint64_t> answered_{0};
};

}  // namespace mirvane::bench
