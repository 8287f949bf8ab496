// Test support for the sync listener's tests: its address's parts, and a
// blocking WebSocket client.
#pragma once

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <string>

namespace mirvane::testing {

struct ListenerAddress {
  std::string port;
  std::string token;
};

// ws://127.0.0.1:<port>/sync?token=<token>: the port and the token.
inline ListenerAddress parse_listener_address(const std::string& url) {
  const auto colon = url.rfind(':');
  const auto slash = url.find('/', colon);
  return {url.substr(colon + 1, slash - colon - 1), url.substr(url.find("token=") + 6)};
}

// A blocking client of the listener on loopback.
class ListenerClient {
 public:
  explicit ListenerClient(const std::string& port) : ws_(io_) {
    boost::asio::ip::tcp::resolver resolver(io_);
    boost::asio::connect(boost::beast::get_lowest_layer(ws_), resolver.resolve("127.0.0.1", port));
  }
  // The handshake's HTTP status: 101 when upgraded.
  unsigned handshake(const std::string& target) {
    boost::beast::websocket::response_type res;
    boost::beast::error_code ec;
    ws_.handshake(res, "127.0.0.1", target, ec);
    return res.result_int();
  }
  void send(const std::string& text) {
    ws_.text(true);
    ws_.write(boost::asio::buffer(text));
  }
  std::string read() {
    boost::beast::flat_buffer b;
    ws_.read(b);
    return boost::beast::buffers_to_string(b.data());
  }
  void close() { ws_.close(boost::beast::websocket::close_code::normal); }

 private:
  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_;
};

}  // namespace mirvane::testing
