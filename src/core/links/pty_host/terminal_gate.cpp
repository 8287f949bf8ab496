/*
 * Puts the terminal's recorded opener into the request before the caller gate judges it.
 */
#include "core/links/pty_host/terminal_gate.h"

#include "base/net/asio_names.h"
#include "core/links/inbox/hub_calls.h"

namespace mirvane::core {

namespace codec = base::codec;

bool is_terminal_change_method(std::string_view method) {
  return method == "terminal.send" || method == "terminal.kill" || method == "terminal.status";
}

asio::awaitable<std::optional<std::string>> terminal_gate_refusal(std::string method, codec::Value params,
                                                                 std::optional<uint64_t> opener,
                                                                 HubCaller caller) {
  // A caller that is no agent thread passes without being asked about.
  if (!caller.thread) co_return std::nullopt;
  codec::Value judged = codec::Value::object();
  // Parameters that are no object are judged as an empty one, so the opener can still be set.
  if (params.is_object()) judged = std::move(params);
  // Stays null without an opener, and still overwrites an `opened_by` the caller sent.
  codec::Value by;
  if (opener) by = codec::Value(*opener);
  judged.set("opened_by", std::move(by));
  auto refused = co_await gate_refusal(method, judged, caller);
  co_return refused;
}

}  // namespace mirvane::core
