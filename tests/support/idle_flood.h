// Test support: a crowd of idle (or busily asking) TCP connections held
// against a listener, as a hostile local user or neighbour would hold them,
// and the resident memory of this process.
#pragma once

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace mirvane::testing {

// `count` connections to 127.0.0.1:`port`, each bound to `from` first (other
// loopback addresses stand for other machines), sending nothing.
class IdleFlood {
 public:
  IdleFlood(uint16_t port, std::size_t count, const std::string& from = "127.0.0.1") {
    for (std::size_t i = 0; i < count; ++i) {
      auto s = std::make_unique<boost::asio::ip::tcp::socket>(io_);
      boost::system::error_code ec;
      s->open(boost::asio::ip::tcp::v4(), ec);
      if (!ec) s->bind({boost::asio::ip::make_address(from), 0}, ec);
      if (!ec) s->connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
      if (!ec) sockets_.push_back(std::move(s));
    }
  }
  std::size_t connected() const { return sockets_.size(); }
  // Sends `bytes` on every connection without waiting (a request that keeps
  // a connection busy, say) and drops whatever has arrived on them.
  void send_all(const std::string& bytes) {
    char sink[4096];
    for (const auto& s : sockets_) {
      const int fd = s->native_handle();
      while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
      }
      (void)::send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    }
  }
  // Connections the server has not closed yet.
  std::size_t still_open() const {
    std::size_t open = 0;
    for (const auto& s : sockets_) {
      pollfd p{s->native_handle(), POLLIN, 0};
      if (::poll(&p, 1, 0) == 0) {
        ++open;
        continue;
      }
      char c;
      if (::recv(s->native_handle(), &c, 1, MSG_PEEK | MSG_DONTWAIT) > 0) ++open;
    }
    return open;
  }

 private:
  boost::asio::io_context io_;
  std::vector<std::unique_ptr<boost::asio::ip::tcp::socket>> sockets_;
};

// VmRSS of this process in KiB.
inline long resident_kib_now() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

}  // namespace mirvane::testing
