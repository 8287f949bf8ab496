/*
 * Builds a reduced thread field by field; whatever isn't assigned, such as the title, keeps its
 * default.
 */
#include "desktop/usage/usage_thread_copy.h"

namespace mirvane::desktop {

core::Thread usage_thread_copy(const core::Thread& thread) {
  core::Thread out;
  out.id = thread.id;
  out.machine = thread.machine;
  out.agent = thread.agent;
  out.model = thread.model;
  out.updated_at = thread.updated_at;
  for (const auto& item : thread.items) {
    const auto* end = item.get<core::TurnEnd>();
    // Order is kept, since a hand-off decides which agent later turns count for.
    if ((end && end->usage) || item.is<core::HandoffItem>()) out.items.push_back(item);
  }
  return out;
}

}  // namespace mirvane::desktop
