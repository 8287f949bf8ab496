/*
 * Keeps the data that the bridge's tasks and the browser tool calls share, and checks an
 * extension's error value before it becomes an ExtensionError. Senders push texts into a queue and
 * ring its bell; the writer takes the whole batch at once and waits on the bell when there was
 * none. The queue and the process-wide state have separate mutexes, and no function here holds
 * both.
 */
#include "core/links/browser_bridge/bridge_state.h"

#include <set>

namespace mirvane::core {

namespace codec = base::codec;

codec::Value ExtensionInfo::to_json_value() const {
  codec::Value out = codec::Value::object();
  out.set("browser", codec::Value(browser));
  out.set("extension_version", codec::Value(extension_version));
  out.set("protocol", codec::Value(uint64_t{protocol}));
  out.set("connected_at_ms", codec::Value(connected_at_ms));
  return out;
}

std::string ExtensionError::text() const { return code + ": " + message; }

std::optional<ExtensionError> extension_error_from_value(const codec::Value& v) {
  if (!v.is_object()) return std::nullopt;
  // Views into v's own keys, which outlive the set. A key given twice is refused even when both
  // values agree, and so is a repeated key this loop does not know.
  std::set<std::string_view> seen;
  ExtensionError out;
  bool has_code = false, has_message = false;
  for (const auto& m : v.as_object()) {
    if (!seen.insert(m.key).second) return std::nullopt;
    if (m.key == "code") {
      if (!m.value.is_string()) return std::nullopt;
      out.code = m.value.as_string();
      has_code = true;
    } else if (m.key == "message") {
      if (!m.value.is_string()) return std::nullopt;
      out.message = m.value.as_string();
      has_message = true;
    } else if (m.key == "origin") {
      if (m.value.is_string()) out.origin = m.value.as_string();
      else if (!m.value.is_null()) return std::nullopt;
    } else if (m.key == "state") {
      out.state = m.value;
    }
  }
  // The flags decide, not emptiness: a code or message sent as "" is accepted.
  if (!has_code || !has_message) return std::nullopt;
  return out;
}

// The bell holds one ring. When try_send finds it full, a wake-up is already waiting, so the
// result can be ignored.
void BridgeQueue::ring() { (void)bell_.try_send(boost::system::error_code{}); }

bool BridgeQueue::push(std::string text) {
  {
    std::lock_guard lock(mu_);
    if (closed_) return false;
    items_.push_back(std::move(text));
  }
  ring();
  return true;
}

void BridgeQueue::close(bool drain) {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    if (!drain) items_.clear();
  }
  ring();
}

bool BridgeQueue::closed() {
  std::lock_guard lock(mu_);
  return closed_;
}

std::deque<std::string> BridgeQueue::take(bool& closed) {
  std::lock_guard lock(mu_);
  // Read under the same lock as the swap: when this is true, no push can add a text after the
  // batch taken here.
  closed = closed_;
  return std::exchange(items_, {});
}

std::shared_ptr<BridgeState> browser_bridge_state() {
  // The pointer is never deleted, so tasks still running while the process exits find the state
  // alive.
  static const auto& state = *new std::shared_ptr<BridgeState>(std::make_shared<BridgeState>());
  return state;
}

bool browser_extension_connected() {
  auto state = browser_bridge_state();
  std::lock_guard lock(state->mu);
  return state->current.has_value();
}

std::optional<ExtensionInfo> browser_extension_info() {
  auto state = browser_bridge_state();
  std::lock_guard lock(state->mu);
  if (!state->current) return std::nullopt;
  return state->current->info;
}

void browser_bridge_stop_session(const std::string& session) {
  auto state = browser_bridge_state();
  std::lock_guard lock(state->mu);
  state->stopped_sessions.insert(session);
}

}  // namespace mirvane::core
