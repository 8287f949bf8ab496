/*
 * Puts requests from outside the hub into its queue, waits for their one-shot answers, and uses
 * that path to decide whether an outside call is refused. The gate check wraps the call in a
 * `caller.judge` request, and a refusal that carries a question goes on to the user. Failures on
 * the way come back as refusal texts, so only a clear yes from the hub or the user gives none.
 */
#include "core/links/inbox/hub_calls.h"

#include "base/net/asio_names.h"
#include "base/oneshot.h"
#include "core/links/control_socket/window_endpoint.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>
#include <variant>

namespace mirvane::core {

namespace codec = base::codec;
using Reply = base::Result<codec::Value>;

namespace {

// Races the answer against a timer of kControlHubLimit; `||` cancels whichever is still waiting.
// None stands for a time-out as well as for a reply slot closed without an answer.
asio::awaitable<std::optional<HubReply>> await_hub(base::OneShotReceiver<HubReply> rx) {
  using namespace asio::experimental::awaitable_operators;
  auto ex = co_await asio::this_coro::executor;
  asio::steady_timer limit(ex, kControlHubLimit);
  auto rxp = std::make_shared<base::OneShotReceiver<HubReply>>(std::move(rx));
  auto r = co_await (rxp->async_receive(asio::use_awaitable) || limit.async_wait(asio::use_awaitable));
  if (r.index() == 0) co_return std::get<0>(std::move(r));
  co_return std::nullopt;
}

}  // namespace

std::optional<std::string> caller_gate_question(std::string_view error) {
  // A refusal that ends right after the prefix has no question to put, so it counts as an ordinary
  // refusal.
  if (!error.starts_with(kWindowMustApprove) || error.size() == kWindowMustApprove.size())
    return std::nullopt;
  return std::string(error.substr(kWindowMustApprove.size()));
}

asio::awaitable<Reply> hub_forward(std::string method, codec::Value params, HubCaller caller) {
  auto [tx, rx] = base::make_oneshot<HubReply>();
  if (!sync_hub_request(std::move(method), std::move(params), std::move(tx), caller))
    co_return base::make_error("Mirvane is not ready on that device");
  // Giving up does not take the request out of the queue, so the hub may still carry it out later.
  auto reply = co_await await_hub(std::move(rx));
  if (!reply) co_return base::make_error("Mirvane is not ready on that device");
  if (auto* err = std::get_if<std::string>(&*reply)) co_return base::Error(std::move(*err));
  co_return std::get<codec::Value>(std::move(*reply));
}

asio::awaitable<std::optional<std::string>> gate_refusal(const std::string& method,
                                                        const codec::Value& params,
                                                        const HubCaller& caller) {
  codec::Value ask = codec::Value::object();
  ask.set("method", method);
  ask.set("params", params);
  std::string judge = "caller.judge";
  auto judged = co_await hub_forward(std::move(judge), std::move(ask), caller);
  if (judged.ok()) co_return std::nullopt;
  std::string refusal = judged.error().full();
  // A hub that is not ready also lands here; its text holds no question, so the call stays
  // refused.
  auto question = caller_gate_question(refusal);
  if (!question) co_return refusal;
  // The user decides at the window; without one the refusal stands.
  auto approved = co_await request_call_approval(caller.thread, method, params, *question);
  if (approved.ok()) co_return std::nullopt;
  if (approved.error().message() == kNoWindow) co_return refusal;
  co_return refusal + ": " + approved.error().message();
}

}  // namespace mirvane::core
