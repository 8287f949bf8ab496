// Test support: a crowd of keep-alive connections from many loopback
// addresses (127.0.1.1, 127.0.1.2, ...) that ask one route open to anyone
// over and over, as clients holding a server's places would.
#pragma once

#include "jovix/internal/api/test_client.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <poll.h>
#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace jovix::api::testing {

// Each connection reconnects whenever the server lets it go.
class OpenRouteCrowd {
 public:
  OpenRouteCrowd(std::uint16_t port, std::string path, std::size_t sources, std::size_t each)
      : port_(port), path_(std::move(path)) {
    for (std::size_t s = 0; s < sources; ++s) {
      const std::string from = "127.0.1." + std::to_string(s + 1);
      for (std::size_t i = 0; i < each; ++i) slots_.push_back({from, nullptr});
    }
  }
  // Each connection: drops what arrived, reconnects when closed, asks once.
  void ask_all() {
    char sink[4096];
    const std::string bytes = request("GET", path_);
    for (auto& slot : slots_) {
      if (slot.socket && !open(*slot.socket)) slot.socket.reset();
      if (!slot.socket) slot.socket = connect(slot.from);
      if (!slot.socket) continue;
      const int fd = slot.socket->native_handle();
      while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
      }
      (void)::send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    }
  }

 private:
  struct Slot {
    std::string from;
    std::unique_ptr<boost::asio::ip::tcp::socket> socket;
  };
  static bool open(boost::asio::ip::tcp::socket& s) {
    pollfd p{s.native_handle(), POLLIN, 0};
    if (::poll(&p, 1, 0) == 0) return true;
    char c;
    return ::recv(s.native_handle(), &c, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
  }
  std::unique_ptr<boost::asio::ip::tcp::socket> connect(const std::string& from) {
    auto s = std::make_unique<boost::asio::ip::tcp::socket>(io_);
    boost::system::error_code ec;
    s->open(boost::asio::ip::tcp::v4(), ec);
    if (!ec) s->bind({boost::asio::ip::make_address(from), 0}, ec);
    if (!ec) s->connect({boost::asio::ip::make_address("127.0.0.1"), port_}, ec);
    if (ec) return nullptr;
    return s;
  }

  std::uint16_t port_;
  std::string path_;
  boost::asio::io_context io_;
  std::vector<Slot> slots_;
};

}  // namespace jovix::api::testing
