#include "core/control/local_listener.h"

#include "base/diag.h"
#include "base/files.h"
#include "base/runtime.h"
#include "base/uuid.h"
#include "core/control/control_client.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

#include <thread>

namespace mirvane::core {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr std::chrono::milliseconds kAcceptErrorPause{100};

// Closes the socket if `timer` runs out first.
void close_on_expiry(asio::steady_timer& timer, tcp::socket& sock) {
  timer.async_wait([&sock](const boost::system::error_code& ec) {
    if (!ec) {
      boost::system::error_code ignored;
      sock.close(ignored);
    }
  });
}

asio::awaitable<void> serve_connection(tcp::socket sock, std::string token,
                                       std::shared_ptr<LocalServe> serve) {
  auto ex = sock.get_executor();
  // The whole request must arrive within the read limit: a client that
  // never ends its line is closed, never kept waiting for.
  asio::steady_timer deadline(ex, kControlReadLimit);
  close_on_expiry(deadline, sock);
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
  auto req = decode_request(line);
  line.clear();
  line.shrink_to_fit();
  LocalReply reply;
  if (!req.ok() || !control_token_equal(req.value().token, token)) {
    reply.text = "not a request from this Mirvane";
  } else {
    boost::system::error_code ep_ec;
    const auto remote = sock.remote_endpoint(ep_ec);
    const auto local = sock.local_endpoint(ep_ec);
    reply = co_await (*serve)(std::move(req).value(), ep_ec ? 0 : remote.port(),
                              ep_ec ? 0 : local.port());
  }
  const std::string out = encode_reply(reply.ok, reply.text);
  asio::steady_timer write_limit(ex, kControlReadLimit);
  close_on_expiry(write_limit, sock);
  co_await asio::async_write(sock, asio::buffer(out), asio::redirect_error(asio::use_awaitable, ec));
  write_limit.cancel();
  boost::system::error_code ignored;
  sock.shutdown(tcp::socket::shutdown_both, ignored);
  sock.close(ignored);
  if (reply.after) reply.after();
}

asio::awaitable<void> accept_loop(std::shared_ptr<tcp::acceptor> acceptor, std::string token,
                                  std::shared_ptr<LocalServe> serve) {
  for (;;) {
    boost::system::error_code ec;
    tcp::socket sock = co_await acceptor->async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      if (!acceptor->is_open()) co_return;
      // Out of descriptors (or any other failure that would fail again at
      // once): say so, and give the process a moment instead of spinning.
      base::diag(fmt::format("local control listener accept error: {}", ec.message()));
      asio::steady_timer pause(acceptor->get_executor(), kAcceptErrorPause);
      co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      if (!acceptor->is_open()) co_return;
      continue;
    }
    asio::co_spawn(acceptor->get_executor(), serve_connection(std::move(sock), token, serve),
                   asio::detached);
  }
}

}  // namespace

base::Result<LocalListener> local_listener_open(const std::filesystem::path& endpoint_file,
                                                LocalServe serve, const LocalListenerTexts& texts) {
  auto fail = [](base::Error e, const std::string& text) {
    return text.empty() ? std::move(e) : std::move(e).context(text);
  };
  auto ex = base::agent_runtime().executor();
  auto acceptor = std::make_shared<tcp::acceptor>(ex);
  boost::system::error_code ec;
  tcp::endpoint ep(asio::ip::address_v4::loopback(), 0);
  acceptor->open(ep.protocol(), ec);
  if (!ec) acceptor->bind(ep, ec);
  if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail(base::Error(ec.message()), texts.bind);
  const tcp::endpoint local = acceptor->local_endpoint(ec);
  if (ec) {
    boost::system::error_code ignored;
    acceptor->close(ignored);
    return fail(base::Error(ec.message()), texts.address);
  }
  ControlSocket socket{local.port(), base::uuid_hyphenated(base::uuid_v4())};
  base::Status written = base::ok_status();
  for (int attempt = 0; attempt < 5; ++attempt) {
    // The token is the right to give orders: the file is the owner's alone.
    written = base::write_secret_file_atomic(endpoint_file, encode_socket(socket));
    if (written.ok()) break;
    if (attempt < 4) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!written.ok()) {
    acceptor->close(ec);
    return fail(std::move(written).error(), texts.publish);
  }
  asio::co_spawn(ex, accept_loop(acceptor, socket.token, std::make_shared<LocalServe>(std::move(serve))),
                 asio::detached);
  return LocalListener{std::move(socket), std::move(acceptor)};
}

void local_listener_close(const LocalListener& l, const std::filesystem::path& endpoint_file) {
  auto acceptor = l.acceptor;
  asio::post(acceptor->get_executor(), [acceptor] {
    boost::system::error_code ignored;
    acceptor->close(ignored);
  });
  remove_socket_file_if_ours(endpoint_file, l.socket);
}

}  // namespace mirvane::core
