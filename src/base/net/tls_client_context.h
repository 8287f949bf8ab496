// The TLS client settings of every outbound connection made with Asio:
// the system's trusted roots, the peer's certificate checked, TLS 1.2 or
// later. Header-only: its users link OpenSSL's SSL library.
#pragma once

#include <boost/asio/ssl/context.hpp>

#include <memory>

namespace mirvane::base {

// A fresh client context with those settings; the host name check is the
// caller's (set per connection with boost::asio::ssl::host_name_verification).
inline std::shared_ptr<boost::asio::ssl::context> tls_client_context() {
  namespace ssl = boost::asio::ssl;
  auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
  boost::system::error_code ec;
  ctx->set_default_verify_paths(ec);
  ctx->set_verify_mode(ssl::verify_peer, ec);
  ctx->set_options(ssl::context::no_sslv2 | ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                       ssl::context::no_tlsv1_1,
                   ec);
  return ctx;
}

}  // namespace mirvane::base
