// Making room when too many sessions hold a live agent: the least recently
// active idle session is asked to suspend, so a waiting session can take
// its slot.
#pragma once

#include "zorbel/protocol/session_meta.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorbel {

// The id of the live, idle session other than `waiting_id` that was active
// longest ago; the first listed wins a tie. None when there is no such
// session.
std::optional<std::string> idle_session_to_evict(const std::vector<SessionMeta>& sessions,
                                                 std::string_view waiting_id);

// Asks the chosen session of `store` to suspend and says whether one was
// asked. The session decides for itself (it suspends only with no turn
// running and nothing queued); this does not wait for it. `Store` gives
// `list_meta()` (the sessions' records in list order) and
// `request_suspend(id)`.
template <class Store>
bool evict_idle_session(Store& store, std::string_view waiting_id) {
  auto chosen = idle_session_to_evict(store.list_meta(), waiting_id);
  if (!chosen) return false;
  store.request_suspend(*chosen);
  return true;
}

}  // namespace zorbel
