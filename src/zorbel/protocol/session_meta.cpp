#include "zorbel/protocol/session_meta.h"

#include "base/diag.h"

#include <fmt/format.h>

namespace zorbel {

mirvane::base::Result<mirvane::base::codec::Value> SessionMeta::serialize() const {
  return mirvane::base::codec::to_value(*this);
}

SessionMeta SessionMeta::for_hub() const {
  SessionMeta copy = *this;
  copy.extra_args.clear();
  copy.instructions.reset();
  copy.agent_home.reset();
  return copy;
}

mirvane::base::codec::Value session_list_to_value(const std::vector<SessionMeta>& sessions) {
  auto out = mirvane::base::codec::Value::array();
  for (const auto& s : sessions) {
    auto v = s.serialize();
    if (!v) {
      mirvane::base::diag_as(
          "zorbel", fmt::format("session.list: left out session {}: {}", s.id, v.error().full()));
      continue;
    }
    out.push_back(std::move(v).value());
  }
  return out;
}

bool session_is_idle(const SessionMeta& session) {
  if (session_status_busy(session.status)) return false;
  if (session.queued != 0) return false;
  for (const auto& task : session.tasks)
    if (task.running()) return false;
  return true;
}

}  // namespace zorbel
