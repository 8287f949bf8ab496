/*
 * Trades an approved sign-in's code and state for a device credential with a single POST. The
 * site's address is checked before anything is sent, and for plain http the peer's socket address
 * is checked as well. Status and body then go to exchange_outcome, which decides the result.
 */
#include "core/links/remote/site_exchange.h"

#include "base/codec/codec.h"
#include "base/net/asio_names.h"
#include "core/links/remote/account_state.h"
#include "base/http/client.h"
#include "base/http/loopback_or_https.h"

#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace mirvane::core::remote {

namespace codec = base::codec;

// Both strings are taken by value because the coroutine suspends and must not depend on the
// caller's copies.
asio::awaitable<base::Result<ExchangeResult>> account_site_exchange(std::string code,
                                                                   std::string state) {
  const std::string base = account_site_url();
  if (!base::http::https_or_loopback(base))
    co_return base::Error("the account site's address must use https unless it is on this computer");
  codec::Value body = codec::Value::object();
  body.set("code", codec::Value(std::move(code)));
  body.set("state", codec::Value(std::move(state)));
  base::http::Request req;
  req.method = "POST";
  req.url = base + "/api/wumbra/exchange";
  req.headers = {{"Content-Type", "application/json"}};
  req.body = *codec::to_json(body);
  req.deadline = std::chrono::seconds(20);
  req.max_body = 1u << 20;
  // A redirect could lead to an address that the check above never saw.
  req.follow_redirects = false;
  // A host name that passes as local could still resolve elsewhere, so the actual address is
  // tested. An empty string admits it.
  if (req.url.starts_with("http:"))
    req.admit = [](const sockaddr* a, socklen_t) -> std::string {
      return base::http::is_loopback_address(a)
                 ? ""
                 : "the account site's address must use https unless it is on this computer";
    };
  base::http::Client client(co_await asio::this_coro::executor);
  auto reply = co_await client.fetch(std::move(req), asio::use_awaitable);
  if (!reply.ok()) co_return base::Error("cannot reach " + std::string(kAccountSiteName) + ": " + reply.error().full());
  // A cut body is dropped whole, so the error names the HTTP status.
  std::string text = reply->truncated ? std::string() : reply->body;
  co_return exchange_outcome(reply->status, text);
}

}  // namespace mirvane::core::remote
