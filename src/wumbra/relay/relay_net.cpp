/*
 * Opens the network connections that the relay code builds on. tcp_connect resolves a host and
 * connects, and for https or wss its stream is then moved into tls_connect, which runs the
 * handshake. Network failures come back as a RelayError of the kind the caller passes in. url_host
 * and url_port turn a URL into the plain strings both stages take, and valid_header_value screens
 * text before it goes into a request.
 */
#include "wumbra/relay/relay_net.h"

#include "base/net/tls_client_context.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/beast/core/error.hpp>

#include <openssl/ssl.h>

namespace wumbra {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = boost::asio::ssl;
using mirvane::base::Error;
using tcp = asio::ip::tcp;

namespace {

RelayError net_error(RelayErrorKind kind, const boost::system::error_code& ec, std::string what) {
  return RelayError::of(kind, Error(ec.message()).context(std::move(what)));
}

}  // namespace

std::shared_ptr<ssl::context> relay_tls_context() {
  return mirvane::base::tls_client_context();
}

std::string url_port(const mirvane::base::WebUrl& u) {
  if (u.port()) return std::to_string(*u.port());
  return (u.scheme() == "https" || u.scheme() == "wss") ? "443" : "80";
}

std::string url_host(const mirvane::base::WebUrl& u) {
  std::string host = u.host_text();
  // "[::1]" becomes "::1"; a text of two characters or fewer is left as it is.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  return host;
}

bool valid_header_value(std::string_view v) {
  // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative and count as control
  // characters.
  for (unsigned char c : v)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  return true;
}

asio::awaitable<RelayResult<beast::tcp_stream>> tcp_connect(
    std::string host, std::string port, std::chrono::steady_clock::duration limit,
    RelayErrorKind kind) {
  auto ex = co_await asio::this_coro::executor;
  tcp::resolver resolver(ex);
  auto [rec, results] =
      co_await resolver.async_resolve(host, port, asio::as_tuple(asio::use_awaitable));
  if (rec) co_return net_error(kind, rec, "cannot resolve " + host);
  // There is no error code to quote in this case, so the text is fixed.
  if (results.empty())
    co_return RelayError::of(kind, Error("could not resolve to any address"));
  beast::tcp_stream stream(ex);
  stream.expires_after(limit);
  auto [cec, ep] = co_await stream.async_connect(results, asio::as_tuple(asio::use_awaitable));
  if (cec) {
    // The deadline set above reports itself with this code.
    if (cec == beast::error::timeout) co_return RelayError::of(kind, Error("connection timed out"));
    co_return net_error(kind, cec, "cannot connect to " + host + ":" + port);
  }
  // A deadline left in place would also cut off later reads and writes; the next stage sets its
  // own.
  stream.expires_never();
  // Each stream message is written on its own; waiting to merge small
  // writes would hold every reply back by the peer's delayed acknowledgement.
  boost::system::error_code ignored;
  stream.socket().set_option(tcp::no_delay(true), ignored);
  co_return std::move(stream);
}

asio::awaitable<RelayResult<std::unique_ptr<TlsStream>>> tls_connect(beast::tcp_stream tcp,
                                                                     ssl::context& ctx,
                                                                     const std::string& host,
                                                                     RelayErrorKind kind) {
  auto tls = std::make_unique<TlsStream>(std::move(tcp), ctx);
  // SNI names hosts only, never an IP address.
  boost::system::error_code aec;
  // An error here means the host is a name: "relay.example.com" is sent by SNI, "::1" is not.
  asio::ip::make_address(host, aec);
  if (aec && !SSL_set_tlsext_host_name(tls->native_handle(), host.c_str()))
    co_return RelayError::of(kind, Error("cannot set the TLS server name"));
  // Both settings have to precede the handshake, which is when the certificate is checked.
  tls->set_verify_mode(ssl::verify_peer);
  tls->set_verify_callback(ssl::host_name_verification(host));
  auto [ec] = co_await tls->async_handshake(ssl::stream_base::client,
                                           asio::as_tuple(asio::use_awaitable));
  if (ec) co_return net_error(kind, ec, "TLS handshake with " + host + " failed");
  co_return std::move(tls);
}

}  // namespace wumbra
