/*
 * Carries out requests on sessions that are already registered. A request finds its session with
 * session_lookup, then either works on the shared handle under that handle's own mutexes or passes
 * a command to the worker through the entry's sender. A send that returns true means the command
 * was not taken, and callers that report it answer with session_closed_error. History is read in
 * one step and turned into a wire value in another, so the caller must give both steps the same
 * after_seq.
 */
#include "zorbel/session/methods.h"

#include "base/utf8.h"
#include "zorbel/base_names.h"
#include "zorbel/session/event_log.h"
#include "zorbel/session/registry.h"
#include "zorbel/session/store.h"

#include <fmt/format.h>

namespace zorbel {

using mirvane::base::make_error;
using mirvane::base::Status;

Result<codec::Value> session_prompt(DaemonSessions& state, std::string_view id,
                                    std::string_view text, std::optional<std::string> mode,
                                    std::optional<std::string> turn_id) {
  if (mirvane::base::trim_unicode_space(text).empty()) return Error("empty prompt");
  // An absent mode means queue. The comparison is exact, so "Queue" or an empty string is refused
  // before the lookup and nothing is logged.
  const std::string m = mode.value_or("queue");
  if (m != "queue" && m != "steer" && m != "interrupt")
    return Error("mode must be queue, steer or interrupt");
  auto found = session_lookup(state, id);
  if (!found.ok()) return std::move(found).error();
  // A caller's turn id is kept only when it has 1 to 64 bytes. An empty one or one of 65 bytes is
  // silently replaced by a new short id, so callers must read turn_id from the reply.
  std::string tid = turn_id && !turn_id->empty() && turn_id->size() <= 64 ? *turn_id
                                                                           : new_short_id();
  {
    // The lock covers only the timestamp and is gone before the event is appended. The new time
    // also moves the session to the front of sessions_list_meta.
    std::lock_guard lock(found->handle->meta_mu);
    found->handle->meta.last_active_at = unix_time_ms();
  }
  // Logged before the command is sent, so the user message precedes whatever the worker logs for
  // this turn. The text goes in untrimmed; trimming served only the emptiness check.
  session_event_append(state, *found->handle, AgentEvent::UserMessage{tid, std::string(text)});
  if (found->sender.send(command::Prompt{tid, std::string(text), m})) return session_closed_error();
  auto reply = codec::Value::object();
  reply.set("session_id", codec::Value(found->id));
  reply.set("turn_id", codec::Value(tid));
  return reply;
}

Result<HistoryReply> session_history(DaemonSessions& state, std::string_view id, uint64_t after_seq,
                                     std::optional<uint64_t> limit) {
  auto found = session_lookup(state, id);
  if (!found.ok()) return std::move(found).error();
  HistoryReply reply;
  auto& h = *found->handle;
  // Held to the end, so the copied events and evicted_through describe the same moment of the log.
  std::lock_guard lock(h.events_mu);
  for (const auto& env : h.events)
    if (env.seq > after_seq) reply.events.push_back(env);
  bool cut = false;
  // Drops from the front to keep the newest: with after_seq 5, kept events 9 to 20 and limit 3,
  // the first 9 of 12 go and 18 to 20 remain. A limit of 0 empties the reply. If the log had lost
  // events through 8, that hole is reported only when nothing was cut here.
  if (limit && *limit < reply.events.size()) {
    reply.events.erase(reply.events.begin(),
                       reply.events.end() - static_cast<std::ptrdiff_t>(*limit));
    cut = true;
  }
  // A hole only matters when the reply would have started with it.
  if (!cut && h.evicted_through > after_seq) reply.missing_through = h.evicted_through;
  return reply;
}

codec::Value history_reply_to_value(const std::string& session_id, const HistoryReply& reply,
                                    uint64_t after_seq) {
  auto out = codec::Value::array();
  if (reply.missing_through) {
    // With after_seq 5 and missing_through 8 the text reads "events 6 to 8". The notice takes seq
    // 8, just below the first kept event, so the array stays in order.
    EventEnvelope notice{session_id, *reply.missing_through, unix_time_ms(),
                         AgentEvent::Error{fmt::format(
                             "events {} to {} are no longer in this session's history",
                             after_seq + 1, *reply.missing_through)}};
    out.push_back(codec::to_value(notice).value());
  }
  for (const auto& env : reply.events) {
    auto v = codec::to_value(env);
    // An envelope that cannot be encoded is left out, and the rest of the replay still goes
    // through.
    if (v.ok()) out.push_back(std::move(*v));
  }
  return out;
}

Result<ConfigureParams> configure_params_read(codec::Value params) {
  return codec::from_value<ConfigureParams>(std::move(params)).context("session.configure params");
}

Result<SessionMeta> session_configure(DaemonSessions& state, std::string_view id,
                                      ConfigureParams p) {
  auto found = session_lookup(state, id);
  if (!found.ok()) return std::move(found).error();
  // Access and name are both checked before any field is written, so a refused request changes
  // nothing.
  const std::optional<AccessLevel> access = p.access ? parse_access_level(*p.access) : std::nullopt;
  if (p.access && !access) return make_error("access must be one of {}", kAccessLevelChoices);
  if (p.name) {
    // A name is refused when it already resolves to another session, be it by id, name or id
    // prefix. Resolving to this same session is fine, which lets a session keep its name.
    auto other = session_resolve_id(state, *p.name);
    if (other && *other != found->id) return make_error("name `{}` is taken", *p.name);
  }
  auto& h = *found->handle;
  {
    std::lock_guard lock(h.meta_mu);
    // Absent leaves the field alone, an empty string clears it, and other text replaces it.
    auto apply = [](std::optional<std::string>& field, const std::optional<std::string>& v) {
      if (!v) return;
      if (v->empty())
        field.reset();
      else
        field = *v;
    };
    apply(h.meta.model, p.model);
    apply(h.meta.effort, p.effort);
    if (access) {
      // A session-wide allowance belongs to the access level it was given under. It is compared
      // before the new level is stored; sending the current level again keeps the allowance.
      if (*access != h.meta.access) h.meta.allow_session = false;
      h.meta.access = *access;
    }
    apply(h.meta.name, p.name);
  }
  // A change of name alone does not concern the worker, so no command is sent for it.
  if (p.model || p.effort || p.access) (void)found->sender.send(command::Reconfigure{});
  // session_meta_of locks meta_mu itself, which is why the block above has to end first.
  SessionMeta copy = session_meta_of(h);
  (void)sessions_save(state);
  return copy;
}

// The body starts only when the result is awaited, so the text behind id and decision must live
// until then. Both are used up before the wait on the worker.
boost::asio::awaitable<Status> session_approve(DaemonSessions& state, std::string_view id,
                                               std::string request_id,
                                               std::string_view decision) {
  auto d = permission_decision_from(decision);
  if (!d) co_return Error("decision must be allow, allow_session or deny");
  auto found = session_lookup(state, id);
  if (!found.ok()) co_return std::move(found).error();
  // The sending half travels inside the command and the worker answers through it. If no answer
  // arrives, the caller gets the closed-session error.
  auto [tx, rx] = mirvane::base::make_oneshot<Status>();
  if (found->sender.send(command::Approve{std::move(request_id), *d, std::move(tx)}))
    co_return session_closed_error();
  auto answer = co_await rx.async_receive(boost::asio::use_awaitable);
  if (!answer) co_return session_closed_error();
  co_return std::move(*answer);
}

Status session_abort(DaemonSessions& state, std::string_view id) {
  auto found = session_lookup(state, id);
  if (!found.ok()) return std::move(found).error();
  if (found->sender.send(command::Abort{})) return session_closed_error();
  return {};
}

Status session_warm(DaemonSessions& state, std::string_view id) {
  auto found = session_lookup(state, id);
  if (!found.ok()) return std::move(found).error();
  if (found->sender.send(command::Warm{})) return session_closed_error();
  return {};
}

}  // namespace zorbel
