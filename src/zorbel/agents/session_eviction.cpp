/*
 * Finds the session to suspend in one pass, holding a pointer into the caller's list and copying
 * out only the winner's id.
 */
#include "zorbel/agents/session_eviction.h"

namespace zorbel {

std::optional<std::string> idle_session_to_evict(const std::vector<SessionMeta>& sessions,
                                                 std::string_view waiting_id) {
  const SessionMeta* best = nullptr;
  for (const auto& s : sessions) {
    if (!s.live || s.id == waiting_id || !session_is_idle(s)) continue;
    // Strict less-than keeps the earlier entry when times are equal.
    if (best == nullptr || s.last_active_at < best->last_active_at) best = &s;
  }
  if (best == nullptr) return std::nullopt;
  return best->id;
}

}  // namespace zorbel
