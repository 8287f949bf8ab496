// Test support: a blocking HTTP/1.1 client on a raw socket, so tests can
// send exactly the bytes they mean (a declared body that never comes, a
// chunked body) and see the server's answer as it is.
#pragma once

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <sys/socket.h>
#include <sys/time.h>

#include <cstdint>
#include <map>
#include <string>

namespace jovix::api::testing {

struct Answer {
  int status = 0;  // 0: no answer could be read
  std::map<std::string, std::string> headers;
  std::string body;
};

class RawClient {
 public:
  // Connects to 127.0.0.1:`port`, from the loopback address `from` when
  // given (127.0.0.2, ...: another client as the server sees it).
  explicit RawClient(std::uint16_t port, const std::string& from = "") : socket_(io_) {
    boost::asio::ip::tcp::endpoint ep(boost::asio::ip::make_address("127.0.0.1"), port);
    if (!from.empty()) {
      socket_.open(boost::asio::ip::tcp::v4());
      socket_.bind({boost::asio::ip::make_address(from), 0});
    }
    socket_.connect(ep);
    // A bound on a failing test, not a timing assumption.
    timeval tv{60, 0};
    ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }

  void send(const std::string& bytes) { boost::asio::write(socket_, boost::asio::buffer(bytes)); }

  Answer read(bool head = false) {
    namespace http = boost::beast::http;
    Answer a;
    http::response_parser<http::string_body> p;
    p.skip(head);
    p.body_limit(64u << 20);
    boost::beast::error_code ec;
    http::read(socket_, buffer_, p, ec);
    if (ec) return a;
    auto& res = p.get();
    a.status = res.result_int();
    for (const auto& f : res) a.headers[std::string(f.name_string())] = std::string(f.value());
    a.body = res.body();
    return a;
  }

  // Blocks until the server ends the connection, skipping bytes that still
  // arrive; false when it is still open after the socket's time-out.
  bool wait_closed() {
    char buf[4096];
    for (;;) {
      boost::system::error_code ec;
      socket_.read_some(boost::asio::buffer(buf), ec);
      if (ec) return ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset;
    }
  }

  // Reads raw bytes until `marker` has arrived; all bytes read so far
  // (empty when the connection ended first).
  std::string read_until(const std::string& marker) {
    std::string got(static_cast<const char*>(buffer_.data().data()), buffer_.size());
    buffer_.consume(buffer_.size());
    char buf[4096];
    while (got.find(marker) == std::string::npos) {
      boost::system::error_code ec;
      auto n = socket_.read_some(boost::asio::buffer(buf), ec);
      if (ec) return {};
      got.append(buf, n);
    }
    return got;
  }

  // The bytes that have arrived and can be read without waiting.
  std::string read_available() {
    std::string got(static_cast<const char*>(buffer_.data().data()), buffer_.size());
    buffer_.consume(buffer_.size());
    char buf[4096];
    boost::system::error_code ec;
    while (socket_.available(ec) > 0 && !ec) {
      auto n = socket_.read_some(boost::asio::buffer(buf), ec);
      if (ec) break;
      got.append(buf, n);
    }
    return got;
  }

  // The socket's descriptor, for sends that must not wait.
  int native_handle() { return socket_.native_handle(); }

  // Ends the connection from this side.
  void close() {
    boost::system::error_code ec;
    socket_.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
    socket_.close(ec);
  }

  // Sends a whole request and reads its answer.
  Answer exchange(const std::string& bytes, bool head = false) {
    send(bytes);
    return read(head);
  }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
  boost::beast::flat_buffer buffer_;
};

// A request text with the given method, target, extra header lines and body
// (Content-Length added when the body is not empty).
inline std::string request(const std::string& method, const std::string& target,
                           const std::string& headers = "", const std::string& body = "") {
  std::string r = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers;
  if (!body.empty()) r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return r + "\r\n" + body;
}

}  // namespace jovix::api::testing
