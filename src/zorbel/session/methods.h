// The session methods that work on an existing session: session.prompt,
// session.history and session.configure, and the command senders behind
// session.approve, session.abort and session.warm. The dispatcher resolves
// `session_id` for the caller (session_resolve_visible) before it calls
// them.
#pragma once

#include "base/codec/codec.h"
#include "base/result.h"
#include "zorbel/session/daemon_sessions.h"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <vector>

namespace zorbel {

// {"session_id", "turn_id"}; the command is queued, the turn not awaited.
mirvane::base::Result<mirvane::base::codec::Value> session_prompt(
    DaemonSessions& state, std::string_view id, std::string_view text,
    std::optional<std::string> mode, std::optional<std::string> turn_id);

struct HistoryReply {
  std::vector<EventEnvelope> events;
  // Set when the replay starts before events the log no longer keeps: the
  // newest `seq` that was dropped. The reply then opens with an `error`
  // event that says which events are gone.
  std::optional<uint64_t> missing_through;
};

// The kept envelopes after `after_seq`, oldest first; with `limit` only the
// newest `limit` of them.
mirvane::base::Result<HistoryReply> session_history(DaemonSessions& state, std::string_view id,
                                                    uint64_t after_seq,
                                                    std::optional<uint64_t> limit);

// The reply of session.history: an array of envelopes. A replay with a hole
// opens with one envelope of the session whose `seq` is the newest dropped
// one and whose event is an `error` naming the missing range.
mirvane::base::codec::Value history_reply_to_value(const std::string& session_id,
                                                   const HistoryReply& reply, uint64_t after_seq);

struct ConfigureParams {
  std::optional<std::string> model;
  std::optional<std::string> effort;
  std::optional<std::string> access;
  std::optional<std::string> name;

  static constexpr auto codec_layout() {
    using namespace mirvane::base::codec;
    using P = ConfigureParams;
    return record("ConfigureParams", defaulted("model", &P::model),
                  defaulted("effort", &P::effort), defaulted("access", &P::access),
                  defaulted("name", &P::name));
  }
};

// Reads the params with the context "session.configure params".
mirvane::base::Result<ConfigureParams> configure_params_read(mirvane::base::codec::Value params);

mirvane::base::Result<SessionMeta> session_configure(DaemonSessions& state, std::string_view id,
                                                     ConfigureParams params);

// session.approve after resolution: `decision` "allow", "allow_session" or
// "deny"; waits for the worker's answer.
boost::asio::awaitable<mirvane::base::Status> session_approve(DaemonSessions& state,
                                                              std::string_view id,
                                                              std::string request_id,
                                                              std::string_view decision);

// session.abort and session.warm after resolution.
mirvane::base::Status session_abort(DaemonSessions& state, std::string_view id);
mirvane::base::Status session_warm(DaemonSessions& state, std::string_view id);

}  // namespace zorbel
