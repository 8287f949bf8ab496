#include "zorbel/daemon/session_methods.h"

#include "base/codec/codec.h"
#include "zorbel/base_names.h"
#include "zorbel/calls/link_access.h"
#include "zorbel/daemon/neighbours.h"
#include "zorbel/calls/params.h"
#include "zorbel/session/caller.h"
#include "zorbel/session/create.h"
#include "zorbel/session/methods.h"
#include "zorbel/session/registry.h"
#include "zorbel/session/sweep.h"
#include "zorbel/session/upload.h"

#include <array>

namespace zorbel {

namespace {

// The record as the caller may see it: a hub gets no extra arguments,
// instructions or agent home.
Result<Value> view_of(const SessionMeta& meta, const RequestOrigin& origin) {
  return origin.is_local() ? meta.serialize() : meta.for_hub().serialize();
}

Result<std::string> resolve(DaemonState& state, const Value& params,
                            const RequestOrigin& origin) {
  MIRVANE_TRY(reference, require_str_param(params, "session_id"));
  return session_resolve_visible(*state.sessions, reference, daemon_caller(origin));
}

Result<Value> create(DaemonState& state, Value params, const RequestOrigin& origin) {
  Config config = state.config_snapshot();
  if (!origin.is_local()) {
    for (const char* key : {"extra_args", "instructions", "ephemeral"}) {
      const Value* v = param_get(params, key);
      if (v == nullptr || !json_value_given(*v)) continue;
      if (std::string_view(key) == "instructions" && caller_instructions_allowed(config, origin))
        continue;
      return Error("`" + std::string(key) +
                   "` is accepted from local connections only (`extra_args`, `instructions`, "
                   "`ephemeral`)");
    }
  }
  MIRVANE_TRY(p, create_params_read(std::move(params)));
  if (!origin.is_local()) {
    // A hub's session never gets more access than the hub's own link.
    p.access = p.access ? access_bounded_for_origin(config, origin, *p.access)
                        : access_level_string(*link_access_level(config, origin));
    if (!p.app_name) p.app_name = link_app_name(config, origin);
    p.origin = daemon_caller(origin);
  } else {
    p.origin.reset();
  }
  MIRVANE_TRY(meta, session_create(state.sessions, std::move(p)));
  return view_of(meta, origin);
}

Result<Value> list(DaemonState& state, const RequestOrigin& origin) {
  Value out = Value::array();
  for (const auto& meta : sessions_list_meta(*state.sessions)) {
    if (!daemon_session_visible(origin, meta)) continue;
    auto v = view_of(meta, origin);
    // A record that cannot be written (a path that is not UTF-8) must not
    // hide the others.
    if (v.ok()) out.push_back(std::move(*v));
  }
  return out;
}

Result<Value> prompt(DaemonState& state, const Value& params, const RequestOrigin& origin) {
  MIRVANE_TRY(text, require_str_param(params, "text"));
  auto turn_id = optional_str_param(params, "turn_id");
  MIRVANE_TRY(id, resolve(state, params, origin));
  auto mode = optional_str_param(params, "mode");
  return session_prompt(*state.sessions, id, text, std::move(mode), std::move(turn_id));
}

Result<Value> history(DaemonState& state, const Value& params, const RequestOrigin& origin) {
  uint64_t after = count_param(params, "after_seq").value_or(0);
  auto limit = count_param(params, "limit");
  MIRVANE_TRY(id, resolve(state, params, origin));
  MIRVANE_TRY(reply, session_history(*state.sessions, id, after, limit));
  return history_reply_to_value(id, reply, after);
}

Result<Value> configure(DaemonState& state, Value params, const RequestOrigin& origin) {
  MIRVANE_TRY(id, resolve(state, params, origin));
  MIRVANE_TRY(p, configure_params_read(std::move(params)));
  if (!origin.is_local() && p.access)
    p.access = access_bounded_for_origin(state.config_snapshot(), origin, *p.access);
  MIRVANE_TRY(meta, session_configure(*state.sessions, id, std::move(p)));
  return view_of(meta, origin);
}

}  // namespace

boost::asio::awaitable<Result<Value>> session_method(std::shared_ptr<DaemonState> state,
                                                     std::string method, Value params,
                                                     RequestOrigin origin) {
  DaemonState& st = *state;
  if (method == "session.create") co_return create(st, std::move(params), origin);
  if (method == "session.list") co_return list(st, origin);
  if (method == "session.prompt") co_return prompt(st, params, origin);
  if (method == "session.history") co_return history(st, params, origin);
  if (method == "session.configure") co_return configure(st, std::move(params), origin);

  auto id = resolve(st, params, origin);
  if (!id.ok()) co_return std::move(id).error();
  if (method == "session.get") {
    auto meta = session_meta_by_id(*st.sessions, *id);
    if (!meta.ok()) co_return std::move(meta).error();
    co_return view_of(*meta, origin);
  }
  if (method == "session.warm" || method == "session.abort") {
    auto queued = method == "session.warm" ? session_warm(*st.sessions, *id)
                                           : session_abort(*st.sessions, *id);
    if (!queued.ok()) co_return std::move(queued).error();
    co_return ok_value();
  }
  if (method == "session.close") {
    auto closed = co_await session_close(st.sessions, *id);
    if (!closed.ok()) co_return std::move(closed).error();
    co_return ok_value();
  }
  if (method == "session.approve") {
    auto request_id = require_str_param(params, "request_id");
    if (!request_id.ok()) co_return std::move(request_id).error();
    auto decision = require_str_param(params, "decision");
    if (!decision.ok()) co_return std::move(decision).error();
    auto parsed = approval_decision_parse(*decision);
    if (!parsed) co_return Error("decision must be allow, allow_session or deny");
    static constexpr std::array<const char*, 3> words = {"allow", "allow_session", "deny"};
    auto answered = co_await session_approve(*st.sessions, *id, std::move(*request_id),
                                             words[static_cast<size_t>(*parsed)]);
    if (!answered.ok()) co_return std::move(answered).error();
    co_return ok_value();
  }
  co_return Error("unknown method `" + method + "`");
}

boost::asio::awaitable<Result<Value>> daemon_session_upload_file(
    std::shared_ptr<DaemonState> state, Value params, RequestOrigin origin) {
  auto id = resolve(*state, params, origin);
  if (!id.ok()) co_return std::move(id).error();
  auto path = require_str_param(params, "path");
  if (!path.ok()) co_return std::move(path).error();
  auto url = require_str_param(params, "upload_url");
  if (!url.ok()) co_return std::move(url).error();
  co_return co_await session_upload_file(*state->sessions, *id, std::move(*path),
                                         std::move(*url));
}

}  // namespace zorbel
