// Test support: a WebSocket service on 127.0.0.1 standing in for a
// server's services behind an SSH tunnel. It accepts the upgrade when the
// query carries `token=tok en`, answers /pty with the service header when
// `pty` is set, and echoes each message; every connection is served on a
// thread of its own, so several tunnels can be open at once. echo_through
// sends a message through a tunnel and reads the answer.
#pragma once

#include "run_async.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace mirvane::testing {

class LoopbackService {
 public:
  explicit LoopbackService(bool pty)
      : pty_(pty), acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackService() {
    stop_ = true;
    boost::system::error_code ec;
    // Wakes the accept with a connection of its own.
    boost::asio::ip::tcp::socket poke(io_);
    poke.connect({boost::asio::ip::make_address("127.0.0.1"), port()}, ec);
    thread_.join();
    {
      std::lock_guard lock(mu_);
      for (auto& s : open_)
        if (s->is_open()) s->shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
    }
    for (auto& t : connections_) t.join();
  }
  LoopbackService(const LoopbackService&) = delete;
  LoopbackService& operator=(const LoopbackService&) = delete;

  uint16_t port() const { return acceptor_.local_endpoint().port(); }
  int accepted() const { return accepted_; }

 private:
  using tcp = boost::asio::ip::tcp;

  void serve() {
    while (!stop_) {
      auto s = std::make_shared<tcp::socket>(io_);
      boost::system::error_code ec;
      acceptor_.accept(*s, ec);
      if (ec || stop_) return;
      {
        std::lock_guard lock(mu_);
        open_.push_back(s);
      }
      connections_.emplace_back([this, s] {
        talk(*s);
        std::lock_guard lock(mu_);
        boost::system::error_code ignored;
        s->close(ignored);
      });
    }
  }

  void talk(tcp::socket& s) {
    namespace beast = boost::beast;
    boost::system::error_code ec;
    beast::flat_buffer buf;
    beast::http::request<beast::http::string_body> req;
    beast::http::read(s, buf, req, ec);
    if (ec) return;
    const std::string target(req.target());
    if (target.find("token=tok+en") == std::string::npos) {
      beast::http::response<beast::http::string_body> res(beast::http::status::forbidden, 11);
      res.prepare_payload();
      beast::http::write(s, res, ec);
      return;
    }
    beast::websocket::stream<tcp::socket&> ws(s);
    const bool pty = pty_ && target.starts_with("/pty");
    ws.set_option(beast::websocket::stream_base::decorator([pty](beast::websocket::response_type& r) {
      if (pty) r.set("x-mirvane-service", "pty");
    }));
    ws.accept(req, ec);
    if (ec) return;
    ++accepted_;
    for (;;) {
      beast::flat_buffer msg;
      ws.read(msg, ec);
      if (ec) break;
      ws.write(msg.data(), ec);
      if (ec) break;
    }
  }

  bool pty_;
  boost::asio::io_context io_;
  tcp::acceptor acceptor_;
  std::thread thread_;
  std::mutex mu_;
  std::list<std::shared_ptr<tcp::socket>> open_;
  std::list<std::thread> connections_;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
};

// Sends `text` as one message over a tunnel's WebSocket (a ServiceLink) and
// returns the message that comes back.
template <typename Link>
std::string echo_through(Link& link, const std::string& text) {
  return run_async([](Link& l, std::string t) -> boost::asio::awaitable<std::string> {
    co_await l.ws.async_write(boost::asio::buffer(t), boost::asio::use_awaitable);
    boost::beast::flat_buffer buf;
    co_await l.ws.async_read(buf, boost::asio::use_awaitable);
    co_return boost::beast::buffers_to_string(buf.data());
  }(link, text));
}

}  // namespace mirvane::testing
