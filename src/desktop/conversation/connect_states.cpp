/*
 * Tracks how connecting an account goes for each session and decides what its card shows. A wait
 * starts with begin_wait, whose generation number must come back with the outcome;
 * connector_wait_params builds the request and connector_wait_outcome parses the reply, which
 * apply_outcome then stores. What is stored here is merged with what the card itself records by
 * effective_connect_status. Every change to the stored states raises the revision, so a reader can
 * compare revisions to notice one.
 */
#include "desktop/conversation/connect_states.h"

#include "core/model/i18n/i18n.h"

namespace mirvane::desktop {

// Precedence is: connected on the card, then the local state, then expired or failed on the card.
// A local retry that is waiting therefore hides an older failure, but nothing local hides a
// recorded connection.
std::optional<ConnectStatus> effective_connect_status(const core::ConnectorCard& card,
                                                      const ConnectStatus* local) {
  if (card.wait) {
    if (const auto* c = std::get_if<core::ConnectorConnected>(&*card.wait)) return ConnectStatus(*c);
  }
  if (local) return *local;
  if (card.wait) {
    if (const auto* e = std::get_if<core::ConnectorExpired>(&*card.wait)) return ConnectStatus(*e);
    if (const auto* f = std::get_if<core::ConnectorAuthorizationFailed>(&*card.wait)) return ConnectStatus(*f);
  }
  return std::nullopt;
}

base::codec::Value connector_wait_params(const std::string& session, const std::string& connector,
                                         const std::optional<std::string>& device) {
  base::codec::Value p = base::codec::Value::object();
  p.set("session_id", base::codec::Value(session));
  p.set("connector", base::codec::Value(connector));
  p.set("timeout_secs", base::codec::Value(static_cast<uint64_t>(kConnectWaitSecs)));
  // The key is left out altogether when there is no device, rather than sent empty.
  if (device) p.set("device", base::codec::Value(*device));
  return p;
}

// Nullopt covers both a malformed reply and a status not known here, so a caller cannot tell the
// two apart.
std::optional<ConnectStatus> connector_wait_outcome(const base::codec::Value& reply) {
  if (!reply.is_object()) return std::nullopt;
  const base::codec::Value* status = reply.find("status");
  if (!status || !status->is_string()) return std::nullopt;
  const std::string& s = status->as_string();
  if (s == "connected") {
    core::ConnectorConnected c;
    if (const base::codec::Value* conn = reply.find("connection"); conn && conn->is_object()) {
      if (const base::codec::Value* account = conn->find("account"); account && account->is_string()) {
        c.account = account->as_string();
      }
    }
    // An empty URL is treated as absent, because apply_outcome withholds its message on the mere
    // presence of add_url.
    if (const base::codec::Value* add = reply.find("add_url");
        add && add->is_string() && !add->as_string().empty()) {
      c.add_url = add->as_string();
    }
    return ConnectStatus(std::move(c));
  }
  if (s == "expired") return ConnectStatus(core::ConnectorExpired{});
  if (s == "failed") {
    // A missing or non-string code falls back to a fixed English text; an empty string code is
    // kept as it is.
    const base::codec::Value* code = reply.find("error_code");
    return ConnectStatus(core::ConnectorAuthorizationFailed{
        code && code->is_string() ? code->as_string() : std::string("authorization failed")});
  }
  return std::nullopt;
}

std::string connected_text(const std::string& title, const core::ConnectorConnected& c) {
  if (c.account && !c.account->empty()) {
    return core::i18n_translate_fmt("Connected ({account})", {{"account", *c.account}});
  }
  return core::i18n_translate_fmt("{name} connected.", {{"name", title}});
}

// The pointer leads into the stored entry, so it shows later changes to that session; copy the
// status to keep it.
const ConnectStatus* ConnectStates::find(const std::string& session) const {
  auto it = states_.find(session);
  return it == states_.end() ? nullptr : &it->second.status;
}

// The counter is shared by all sessions, so no two waits get the same number. If a session's wait
// 4 is replaced by wait 5, a late outcome for 4 no longer matches and is dropped.
uint64_t ConnectStates::begin_wait(const std::string& session) {
  const uint64_t generation = ++next_generation_;
  states_[session] = Entry{ConnectWaiting{}, generation};
  ++revision_;
  return generation;
}

void ConnectStates::cancel(const std::string& session) {
  // Creates the entry when the session has none. An existing entry keeps its generation, so the
  // outcome of the cancelled wait can still reach apply_outcome, which accepts it only if the
  // account did connect.
  Entry& e = states_[session];
  e.status = ConnectCancelled{};
  ++revision_;
}

std::optional<std::string> ConnectStates::apply_outcome(const std::string& session, uint64_t generation,
                                                        ConnectStatus outcome, const std::string& title,
                                                        bool is_last) {
  auto it = states_.find(session);
  // A newer wait has taken over, or the session is unknown: the stored state and the revision stay
  // untouched.
  if (it == states_.end() || it->second.generation != generation) return std::nullopt;
  const bool cancelled = std::holds_alternative<ConnectCancelled>(it->second.status);
  const auto* connected = std::get_if<core::ConnectorConnected>(&outcome);
  // The account is connected at the service whatever the card said; a
  // stopped turn is not restarted by a message.
  if (cancelled && !connected) return std::nullopt;
  std::optional<std::string> message;
  // A message goes out only for a connection that was not cancelled, belongs to the last card and
  // has no add_url; in the other cases the outcome is stored silently.
  if (connected && !cancelled && is_last && !connected->add_url) {
    if (connected->account && !connected->account->empty()) {
      message = core::i18n_translate_fmt("I've connected {name} ({account}). Please continue.",
                                         {{"name", title}, {"account", *connected->account}});
    } else {
      message = core::i18n_translate_fmt("I've connected {name}. Please continue.", {{"name", title}});
    }
  }
  // `connected` points into `outcome`, so this move must come after its last use above.
  it->second.status = std::move(outcome);
  ++revision_;
  return message;
}

}  // namespace mirvane::desktop
