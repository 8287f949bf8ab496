// The summary record of one agent session, as the session store keeps it in
// sessions.json and as the daemon hands it out (session.get, .create,
// .configure, .list). Key order, nulls and omissions are fixed: 23 keys at
// least, 29 at most.
#pragma once

#include "zorbel/protocol/access_level.h"
#include "base/codec/codec.h"
#include "base/result.h"
#include "zorbel/protocol/background_task.h"
#include "zorbel/protocol/delegation.h"
#include "zorbel/protocol/session_status.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zorbel {

struct SessionMeta {
  std::string id;
  std::optional<std::string> name;
  std::string agent;
  std::filesystem::path cwd;
  std::optional<std::string> model;
  std::optional<std::string> effort;
  std::optional<std::string> current_model;
  AccessLevel access = AccessLevel::full;
  std::optional<std::string> native_id;
  SessionStatus status = SessionStatus::idle;
  uint64_t created_at = 0;
  uint64_t last_active_at = 0;
  uint64_t turns = 0;
  uint64_t queued = 0;
  bool live = false;
  uint64_t pending_approvals = 0;
  std::vector<BackgroundTask> tasks;
  bool allow_session = false;
  std::vector<std::string> features;
  bool use_login = false;
  std::string origin = "local";
  std::string visibility = "shared";
  bool history = true;
  uint64_t last_seq = 0;
  std::vector<std::string> extra_args;
  std::optional<std::string> instructions;
  bool ephemeral = false;
  std::optional<std::string> app_name;
  std::optional<std::filesystem::path> agent_home;
  // The delegation the session was created with. Not a key of the record:
  // it lives as long as the daemon keeps the session in memory.
  std::optional<SessionDelegation> delegation;

  bool operator==(const SessionMeta&) const = default;

  static constexpr auto codec_layout() {
    using namespace mirvane::base::codec;
    using S = SessionMeta;
    // Only the identity, the folder and the two times must be there; every
    // other key reads as its initialiser when missing.
    return record("SessionMeta", required("id", &S::id), optional("name", &S::name),
                  required("agent", &S::agent), required("cwd", &S::cwd),
                  optional("model", &S::model), optional("effort", &S::effort),
                  optional("current_model", &S::current_model), defaulted("access", &S::access),
                  optional("native_id", &S::native_id), defaulted("status", &S::status),
                  required("created_at", &S::created_at),
                  required("last_active_at", &S::last_active_at), defaulted("turns", &S::turns),
                  defaulted("queued", &S::queued), defaulted("live", &S::live),
                  defaulted("pending_approvals", &S::pending_approvals),
                  defaulted("tasks", &S::tasks).omit_if_empty(),
                  defaulted("allow_session", &S::allow_session),
                  defaulted("features", &S::features), defaulted("use_login", &S::use_login),
                  defaulted("origin", &S::origin), defaulted("visibility", &S::visibility),
                  defaulted("history", &S::history), defaulted("last_seq", &S::last_seq),
                  defaulted("extra_args", &S::extra_args).omit_if_empty(),
                  defaulted("instructions", &S::instructions).omit_if_none(),
                  defaulted("ephemeral", &S::ephemeral).omit_if_false(),
                  defaulted("app_name", &S::app_name).omit_if_none(),
                  defaulted("agent_home", &S::agent_home).omit_if_none());
  }

  // The record as a JSON object; fails only on a path that is not UTF-8
  // ("path contains invalid UTF-8 characters").
  mirvane::base::Result<mirvane::base::codec::Value> serialize() const;
  // The copy a hub may see: no extra arguments, instructions or agent home.
  SessionMeta for_hub() const;
};

// The reply of session.list: one object per session in list order. A
// session that cannot be written (a path that is not UTF-8) is left out
// with a diagnostic line naming it, so it cannot hide all the others.
mirvane::base::codec::Value session_list_to_value(const std::vector<SessionMeta>& sessions);

// A session that could be suspended without cutting anything short: not
// "starting", "running" or "waiting", nothing queued, no background task
// still running.
bool session_is_idle(const SessionMeta& session);

}  // namespace zorbel
