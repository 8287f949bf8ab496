// Test support: a terminal service standing in for a device's, scripted
// by the test. ScriptedPty serves one connection at a time on 127.0.0.1,
// keeps each connection's first message and the time it was accepted, and
// hands the connection to the script; RoadToScripted installs roads that
// lead every device's services there (every device named "Test box"),
// putting this program's own roads back at its end.
#pragma once

#include "core/links/setup/service_roads.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace mirvane::testing {

using tcp = boost::asio::ip::tcp;
using Ws = boost::beast::websocket::stream<tcp::socket>;
using Clock = std::chrono::steady_clock;

// Reads one message; none when the connection ended.
inline std::optional<std::string> read_message(Ws& ws, bool* text = nullptr) {
  boost::beast::flat_buffer buffer;
  boost::system::error_code ec;
  ws.read(buffer, ec);
  if (ec) return std::nullopt;
  if (text) *text = ws.got_text();
  return boost::beast::buffers_to_string(buffer.data());
}

inline void send(Ws& ws, const std::string& data, bool text) {
  boost::system::error_code ec;
  ws.text(text);
  ws.write(boost::asio::buffer(data), ec);
}

// Ends the connection without a close handshake, as a lost link does.
inline void drop(Ws& ws) {
  boost::system::error_code ec;
  ws.next_layer().shutdown(tcp::socket::shutdown_both, ec);
  ws.next_layer().close(ec);
}

// A terminal service on 127.0.0.1 serving one connection at a time: each
// connection's first message is kept, with the time it was accepted, and
// `script` (given the connection's index) answers it.
class ScriptedPty {
 public:
  using Script = std::function<void(Ws&, int)>;
  explicit ScriptedPty(Script script)
      : script_(std::move(script)), acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedPty() {
    stop_ = true;
    boost::system::error_code ec;
    tcp::socket poke(io_);
    poke.connect({boost::asio::ip::make_address("127.0.0.1"), port()}, ec);
    thread_.join();
  }
  uint16_t port() const { return acceptor_.local_endpoint().port(); }
  std::vector<std::string> requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }
  std::vector<Clock::time_point> accepted_at() {
    std::lock_guard lock(mu_);
    return accepted_;
  }
  // For the script: notes when it dropped connection `index`.
  void dropped(int index) {
    std::lock_guard lock(mu_);
    if (dropped_.size() <= static_cast<size_t>(index)) dropped_.resize(index + 1);
    dropped_[index] = Clock::now();
  }
  std::vector<Clock::time_point> dropped_at() {
    std::lock_guard lock(mu_);
    return dropped_;
  }
  // For the script: the binary messages a connection got after its reply.
  void typed(std::string bytes) {
    std::lock_guard lock(mu_);
    typed_.push_back(std::move(bytes));
  }
  std::vector<std::string> typed() {
    std::lock_guard lock(mu_);
    return typed_;
  }

 private:
  void serve() {
    for (int index = 0; !stop_; ++index) {
      tcp::socket socket(io_);
      boost::system::error_code ec;
      acceptor_.accept(socket, ec);
      if (ec || stop_) return;
      const auto at = Clock::now();
      Ws ws(std::move(socket));
      ws.accept(ec);
      if (ec) continue;
      auto request = read_message(ws);
      {
        std::lock_guard lock(mu_);
        accepted_.push_back(at);
        requests_.push_back(request.value_or(""));
      }
      script_(ws, index);
    }
  }

  Script script_;
  boost::asio::io_context io_;
  tcp::acceptor acceptor_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::vector<std::string> requests_, typed_;
  std::vector<Clock::time_point> accepted_, dropped_;
};

// The roads of this process, with every device's services leading to the
// scripted service and every device named "Test box"; put back after.
inline std::atomic<uint16_t> g_scripted_port{0};

class RoadToScripted {
 public:
  explicit RoadToScripted(uint16_t port) {
    g_scripted_port = port;
    core::ServiceRoads roads = core::links_service_roads();
    roads.device_open = [](std::string, std::string) -> boost::asio::awaitable<base::Result<core::ServiceLink>> {
      co_return co_await core::service_link_open("ws://127.0.0.1:" + std::to_string(g_scripted_port.load()) + "/pty");
    };
    roads.device_name = [](const std::string&) -> std::optional<std::string> { return "Test box"; };
    core::service_roads_install(roads);
  }
  ~RoadToScripted() { core::service_roads_install(core::links_service_roads()); }
};

}  // namespace mirvane::testing
