#include "core/serve/daemon_placeholder.h"

#include "base/files.h"
#include "base/runtime.h"
#include "zorbel/home.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

#include <unistd.h>

#include <atomic>
#include <future>

namespace mirvane::core {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr std::string_view kAnswer =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: 41\r\n"
    "Connection: close\r\n\r\nthe agent daemon is not part of this build";

class Placeholder final : public InProcessDaemon {
 public:
  Placeholder(std::shared_ptr<tcp::acceptor> acceptor, std::string token)
      : acceptor_(std::move(acceptor)), token_(std::move(token)),
        port_(acceptor_->local_endpoint().port()) {}

  uint16_t port() const override { return port_; }
  const std::string& token() const override { return token_; }
  bool running() const override { return !stopped_->load(); }

  void start() {
    asio::co_spawn(acceptor_->get_executor(), serve(acceptor_, stopped_), asio::detached);
  }

  void shutdown() override {
    std::promise<void> closed;
    auto f = closed.get_future();
    asio::post(acceptor_->get_executor(), [a = acceptor_, &closed] {
      boost::system::error_code ignored;
      a->close(ignored);
      closed.set_value();
    });
    f.wait();
  }
  void save_sessions() override {}
  void release_home() override {}

 private:
  static asio::awaitable<void> serve(std::shared_ptr<tcp::acceptor> a,
                                     std::shared_ptr<std::atomic<bool>> stopped) {
    for (;;) {
      boost::system::error_code ec;
      tcp::socket s = co_await a->async_accept(asio::redirect_error(asio::use_awaitable, ec));
      if (ec) {
        if (!a->is_open()) break;
        continue;
      }
      co_await asio::async_write(s, asio::buffer(kAnswer.data(), kAnswer.size()),
                                 asio::redirect_error(asio::use_awaitable, ec));
      s.close(ec);
    }
    stopped->store(true);
  }

  std::shared_ptr<tcp::acceptor> acceptor_;
  std::string token_;
  uint16_t port_;
  std::shared_ptr<std::atomic<bool>> stopped_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace

InProcessDaemonStarter daemon_placeholder_starter() {
  return [](uint16_t port, std::string token) -> base::Result<std::unique_ptr<InProcessDaemon>> {
    auto acceptor = std::make_shared<tcp::acceptor>(base::agent_runtime().executor());
    boost::system::error_code ec;
    tcp::endpoint ep(asio::ip::address_v4::loopback(), port);
    acceptor->open(ep.protocol(), ec);
    if (!ec) acceptor->bind(ep, ec);
    if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return base::Error(ec.message()).context(fmt::format("bind 127.0.0.1:{}", port));
    auto d = std::make_unique<Placeholder>(acceptor, token);
    std::string json = fmt::format(R"({{"pid":{},"port":{},"token":"{}","version":"0.3.28"}})",
                                   ::getpid(), d->port(), d->token());
    // daemon.json carries the daemon's token: the owner's alone.
    (void)base::create_private_dir(zorbel::zorbel_home_dir());
    if (auto w = base::write_secret_file_atomic(zorbel::zorbel_home_dir() / "daemon.json", json);
        !w.ok())
      return std::move(w).error();
    d->start();
    return std::unique_ptr<InProcessDaemon>(std::move(d));
  };
}

}  // namespace mirvane::core
