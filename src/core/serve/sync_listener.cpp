#include "core/serve/sync_listener.h"

#include "base/runtime.h"
#include "base/uuid.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

#include <mutex>

namespace mirvane::core {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr std::string_view kAnswer =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: 38\r\n"
    "Connection: close\r\n\r\ndevice sync is not part of this build";

std::mutex& mu() {
  static auto* m = new std::mutex;
  return *m;
}
std::shared_ptr<tcp::acceptor>& running() {
  static auto* a = new std::shared_ptr<tcp::acceptor>;
  return *a;
}
// The address of the running listener.
std::string& address() {
  static auto* a = new std::string;
  return *a;
}

asio::awaitable<void> serve(std::shared_ptr<tcp::acceptor> a) {
  for (;;) {
    boost::system::error_code ec;
    tcp::socket s = co_await a->async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      if (!a->is_open()) co_return;
      continue;
    }
    co_await asio::async_write(s, asio::buffer(kAnswer.data(), kAnswer.size()),
                               asio::redirect_error(asio::use_awaitable, ec));
    s.close(ec);
  }
}

}  // namespace

base::Result<std::string> sync_listener_start() {
  std::lock_guard lock(mu());
  if (running()) return address();
  auto a = std::make_shared<tcp::acceptor>(base::agent_runtime().executor());
  boost::system::error_code ec;
  tcp::endpoint ep(asio::ip::address_v4::loopback(), 0);
  a->open(ep.protocol(), ec);
  if (!ec) a->bind(ep, ec);
  if (!ec) a->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return base::make_error("bind 127.0.0.1:0: {}", ec.message());
  const auto port = a->local_endpoint().port();
  asio::co_spawn(a->get_executor(), serve(a), asio::detached);
  running() = a;
  address() = fmt::format("ws://127.0.0.1:{}/sync?token={}", port, base::uuid_hyphenated(base::uuid_v4()));
  return address();
}

void sync_listener_stop() {
  std::shared_ptr<tcp::acceptor> a;
  {
    std::lock_guard lock(mu());
    a = std::move(running());
    address().clear();
  }
  if (!a) return;
  asio::post(a->get_executor(), [a] {
    boost::system::error_code ignored;
    a->close(ignored);
  });
}

}  // namespace mirvane::core
