#include "core/control/control_listener.h"

#include "base/codec/codec.h"
#include "base/diag.h"
#include "base/files.h"
#include "base/runtime.h"
#include "base/uuid.h"
#include "core/control/command_handler.h"
#include "core/control/control_caller.h"
#include "core/paths.h"
#include "core/rt.h"
#include "core/serve/stop_causes.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

#include <mutex>
#include <thread>

namespace mirvane::core {

namespace asio = boost::asio;
using asio::ip::tcp;
namespace codec = base::codec;

namespace {

struct Listener {
  ControlSocket socket;
  std::shared_ptr<tcp::acceptor> acceptor;
};

std::mutex& mu() {
  static auto* m = new std::mutex;
  return *m;
}
std::optional<Listener>& running() {
  static auto* l = new std::optional<Listener>;
  return *l;
}

std::filesystem::path cli_json_path() { return app_home_dir() / "cli.json"; }

asio::awaitable<void> serve_connection(tcp::socket sock, std::string token) {
  auto ex = sock.get_executor();
  // The whole request must arrive within the read limit: a client that
  // never ends its line is closed, never kept waiting for.
  asio::steady_timer deadline(ex, kControlReadLimit);
  deadline.async_wait([&sock](const boost::system::error_code& ec) {
    if (!ec) {
      boost::system::error_code ignored;
      sock.close(ignored);
    }
  });
  asio::streambuf buf(kControlMaxLine);
  boost::system::error_code ec;
  std::size_t n = co_await asio::async_read_until(sock, buf, '\n',
                                                  asio::redirect_error(asio::use_awaitable, ec));
  deadline.cancel();
  std::string line;
  if (!ec || ec == asio::error::eof) {
    line.assign(asio::buffers_begin(buf.data()),
                asio::buffers_begin(buf.data()) + static_cast<std::ptrdiff_t>(ec ? buf.size() : n));
  } else if (ec != asio::error::not_found) {
    co_return;  // closed, timed out or failed: nobody to answer
  }
  // A line past the bound (not_found) stays empty: unreadable.
  buf.consume(buf.size());
  std::string reply;
  bool shutdown = false;
  auto req = decode_request(line);
  line.clear();
  line.shrink_to_fit();
  if (!req.ok() || !control_token_equal(req.value().token, token)) {
    reply = encode_reply(false, "not a request from this Mirvane");
  } else if (req.value().cmd == "shutdown") {
    reply = encode_reply(true, "");
    shutdown = true;
  } else {
    HubCaller caller{req.value().thread, false};
    // The user's own commands that act on nothing skip the lookup.
    const bool harmless = req.value().cmd == "devices" ||
                          (req.value().cmd == "desktop" && req.value().method == "hello");
    boost::system::error_code ep_ec;
    const auto remote = sock.remote_endpoint(ep_ec);
    const auto local = sock.local_endpoint(ep_ec);
    if (!harmless && !ep_ec) {
      auto job = rt_spawn([peer = remote.port(), own = local.port(), claim = req.value().thread] {
        return control_caller(peer, own, claim);
      });
      auto found = co_await job.async_wait(asio::use_awaitable);
      if (found) caller = *found;
    }
    auto done = co_await handle_command(std::move(req).value(), std::move(caller));
    reply = done.ok() ? encode_reply(true, done.value()) : encode_reply(false, done.error().full());
  }
  asio::steady_timer write_limit(ex, kControlReadLimit);
  write_limit.async_wait([&sock](const boost::system::error_code& e) {
    if (!e) {
      boost::system::error_code ignored;
      sock.close(ignored);
    }
  });
  co_await asio::async_write(sock, asio::buffer(reply), asio::redirect_error(asio::use_awaitable, ec));
  write_limit.cancel();
  boost::system::error_code ignored;
  sock.shutdown(tcp::socket::shutdown_both, ignored);
  sock.close(ignored);
  // The shutdown is signalled only after its reply has been written.
  if (shutdown) signal_shutdown();
}

asio::awaitable<void> accept_loop(std::shared_ptr<tcp::acceptor> acceptor, std::string token) {
  for (;;) {
    boost::system::error_code ec;
    tcp::socket sock = co_await acceptor->async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      if (!acceptor->is_open()) co_return;
      continue;
    }
    asio::co_spawn(acceptor->get_executor(), serve_connection(std::move(sock), token),
                   asio::detached);
  }
}

}  // namespace

void control_listener_start() {
  auto ex = base::agent_runtime().executor();
  auto acceptor = std::make_shared<tcp::acceptor>(ex);
  boost::system::error_code ec;
  tcp::endpoint ep(asio::ip::address_v4::loopback(), 0);
  acceptor->open(ep.protocol(), ec);
  if (!ec) acceptor->bind(ep, ec);
  if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    base::diag(fmt::format("the device command is unavailable: {}", ec.message()));
    return;
  }
  ControlSocket socket{acceptor->local_endpoint().port(), base::uuid_hyphenated(base::uuid_v4())};
  asio::co_spawn(ex, accept_loop(acceptor, socket.token), asio::detached);
  base::Status written = base::ok_status();
  for (int attempt = 0; attempt < 5; ++attempt) {
    // The token is the right to give orders: the file is the owner's alone.
    written = base::write_secret_file_atomic(cli_json_path(), encode_socket(socket));
    if (written.ok()) break;
    if (attempt < 4) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!written.ok()) {
    base::diag(fmt::format("the device command is unavailable: {:#}", written.error()));
    asio::post(ex, [acceptor] {
      boost::system::error_code ignored;
      acceptor->close(ignored);
    });
    return;
  }
  std::lock_guard lock(mu());
  running() = Listener{std::move(socket), std::move(acceptor)};
}

void control_listener_stop() {
  std::optional<Listener> l;
  {
    std::lock_guard lock(mu());
    l = std::exchange(running(), std::nullopt);
  }
  if (!l) return;
  auto acceptor = l->acceptor;
  asio::post(acceptor->get_executor(), [acceptor] {
    boost::system::error_code ignored;
    acceptor->close(ignored);
  });
  auto text = base::read_file(cli_json_path());
  if (text.ok()) {
    auto s = decode_socket(text.value());
    if (s.ok() && s.value() == l->socket) {
      std::error_code ec;
      std::filesystem::remove(cli_json_path(), ec);
    }
  }
}

std::optional<ControlSocket> control_listener_endpoint() {
  std::lock_guard lock(mu());
  if (!running()) return std::nullopt;
  return running()->socket;
}

}  // namespace mirvane::core
