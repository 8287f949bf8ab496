/*
 * Runs one tool call as a request and reply over the extension's connection. The call registers a
 * one-shot slot under a fresh id, queues its message and then waits on the slot's receiver. A
 * reply, the timer and the end of the connection compete for that slot: whoever removes it from
 * the pending map under the state's mutex is the one to answer. The entry must exist before the
 * message is queued, or a quick reply would find no slot.
 */
#include "core/links/browser_bridge/extension_call.h"

#include "base/codec/codec.h"
#include "base/net/asio_names.h"
#include "base/uuid.h"
#include "core/links/browser_bridge/frame_relay.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

ExtensionError bridge_error(std::string code, std::string message) {
  ExtensionError e;
  e.code = std::move(code);
  e.message = std::move(message);
  return e;
}

// Takes the call's slot out of `pending`, if it is still there.
std::optional<base::OneShotSender<ExtensionReply>> take_pending(BridgeState& state, const std::string& id) {
  std::lock_guard lock(state.mu);
  auto it = state.pending.find(id);
  if (it == state.pending.end()) return std::nullopt;
  // Moved out before the erase, which destroys the map's element. Removing the entry under the
  // lock lets one taker have the slot; later ones get none.
  std::optional<base::OneShotSender<ExtensionReply>> slot(std::move(it->second));
  state.pending.erase(it);
  return slot;
}

// Removes the call's entry and stops its clock when the call ends, also
// when its caller drops it while it waits.
struct PendingGuard {
  PendingGuard(std::shared_ptr<BridgeState> s, std::string i) : state(std::move(s)), id(std::move(i)) {}
  ~PendingGuard() {
    // Without the cancel, the timer's pending wait would keep the timer's work alive until the
    // limit even after an early reply.
    if (timer) timer->cancel();
    (void)take_pending(*state, id);
  }
  // A copy's destructor would remove the entry while the call still waits.
  PendingGuard(const PendingGuard&) = delete;
  PendingGuard& operator=(const PendingGuard&) = delete;

  std::shared_ptr<BridgeState> state;
  std::string id;
  std::shared_ptr<asio::steady_timer> timer;
};

std::string call_message(const std::string& id, const std::string& tool, codec::Value args,
                         const std::string& session, const std::vector<std::string>& sites) {
  if (!args.is_object()) args = codec::Value::object();
  codec::Value list = codec::Value::array();
  for (const auto& s : sites) list.push_back(codec::Value(s));
  // Replaces a "_sites" the caller put into args: {"a":1,"_sites":"old"} goes out with the list
  // built from sites instead.
  args.set("_sites", std::move(list));
  codec::Value msg = codec::Value::object();
  msg.set("type", codec::Value("call"));
  msg.set("id", codec::Value(id));
  msg.set("tool", codec::Value(tool));
  msg.set("args", std::move(args));
  msg.set("session", codec::Value(session));
  auto text = codec::to_json(msg);
  // An empty text stands for a failed encoding; browser_extension_call refuses it before anything
  // is queued.
  return text.ok() ? std::move(text).value() : std::string();
}

}  // namespace

asio::awaitable<ExtensionReply> browser_extension_call(std::string tool, codec::Value args, std::string session,
                                                      std::vector<std::string> sites,
                                                      std::chrono::steady_clock::duration limit) {
  const std::string id = base::uuid_simple(base::uuid_v4());
  auto [tx, rx] = base::make_oneshot<ExtensionReply>();
  auto state = browser_bridge_state();
  std::shared_ptr<BridgeQueue> queue;
  {
    // The checks and the registration share one lock, so a connection cannot withdraw between them
    // and leave an entry that its withdrawal missed. A stopped session is refused first, even with
    // no extension connected.
    std::lock_guard lock(state->mu);
    if (state->stopped_sessions.count(session))
      co_return bridge_error("stopped_by_user", "the person stopped the browser in this conversation; wait for them");
    if (!state->current) co_return bridge_error("not_connected", "Mirvane Browser Extension is not connected");
    // Shared ownership keeps the queue usable after the lock is released, even if the connection
    // ends; a push then reports that it is closed.
    queue = state->current->queue;
    state->pending.insert_or_assign(id, std::move(tx));
  }
  // Made right after the entry, so the early returns below remove it too.
  PendingGuard guard(state, id);
  const std::string message = call_message(id, tool, std::move(args), session, sites);
  // The host hands the browser no message past this size: such a call
  // would only wait for its time limit.
  if (message.empty() || message.size() > kNativeMessageMax)
    co_return bridge_error("failed", "browser extension call is too large");
  if (!queue->push(message)) co_return bridge_error("not_connected", "browser extension connection closed");
  auto ex = co_await asio::this_coro::executor;
  guard.timer = std::make_shared<asio::steady_timer>(ex, limit);
  // Captures state and id by value because the handler can run after the coroutine's frame is
  // gone. If the timer had already expired when it was cancelled, the handler still runs without
  // an error, but then finds no slot.
  guard.timer->async_wait([state, id](const boost::system::error_code& ec) {
    if (ec) return;
    if (auto slot = take_pending(*state, id))
      (void)slot->send(ExtensionReply(bridge_error("timeout", "browser extension call timed out")));
  });
  std::optional<ExtensionReply> reply = co_await rx.async_receive(asio::use_awaitable);
  // No value means the sender was destroyed without sending, as when the pending map is cleared.
  if (!reply) co_return bridge_error("failed", "browser extension dropped the request");
  co_return std::move(*reply);
}

}  // namespace mirvane::core
