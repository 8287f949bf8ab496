// The HTTP client for every request to an address an app chose: webhook
// deliveries and the console's test event. Unless private addresses are
// allowed it refuses, right before connecting, every resolved address that
// is not publicly routable (so a name that resolves to a private address,
// and a redirect to one, fail too). It never uses a proxy, follows at most
// two redirects, and limits each whole exchange.
#pragma once

#include "base/http/client.h"

#include <boost/asio/ip/address.hpp>

#include <chrono>
#include <functional>
#include <string>

namespace jovix::safehttp {

// Whether `address` is publicly routable. Addresses that carry an IPv4
// address (IPv4-mapped, NAT64 64:ff9b::/96, 6to4 2002::/16 and the
// IPv4-compatible ::/96) are judged by that IPv4 address.
bool is_public(const boost::asio::ip::address& address);

// The refusal's text, followed by ": " and the refused host.
inline constexpr const char* kNotPublic =
    "webhook address is not public (set JOVIX_WEBHOOK_ALLOW_PRIVATE=true to allow private and "
    "local addresses)";

class Client {
 public:
  // Which addresses may be connected to.
  using Admit = std::function<bool(const boost::asio::ip::address&)>;

  // `timeout` limits each whole exchange; `allow_private` lets any address
  // through.
  Client(boost::asio::any_io_executor executor, std::chrono::milliseconds timeout,
         bool allow_private);
  // The same with an own address rule instead of is_public.
  Client(boost::asio::any_io_executor executor, std::chrono::milliseconds timeout, Admit admit);

  // The request with this client's rules applied: its deadline (the
  // request's own when shorter), the
  // redirect limit, no proxy, the connect-time address check.
  mirvane::base::http::Request guard(mirvane::base::http::Request request) const;

  template <typename Token>
  auto fetch(mirvane::base::http::Request request, Token&& token) const {
    return http_.fetch(guard(std::move(request)), std::forward<Token>(token));
  }
  const mirvane::base::http::Client& http() const { return http_; }

 private:
  mirvane::base::http::Client http_;
  std::chrono::milliseconds timeout_;
  Admit admit_;  // empty: everything is admitted
};

}  // namespace jovix::safehttp
