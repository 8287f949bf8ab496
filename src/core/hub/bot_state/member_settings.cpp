/*
 * Finds out whether a member thread's settings differ from those of its bot's chat and, if so,
 * copies the chat's over. Threads that already agree are left untouched.
 */
#include "core/hub/bot_state/member_settings.h"

#include "core/hub/bot_state/bot_lookup.h"

#include <algorithm>

namespace mirvane::core {

namespace {

template <class List>
auto* find_thread(List& threads, std::uint64_t id) {
  auto it = std::find_if(threads.begin(), threads.end(), [&](const Thread& t) { return t.id == id; });
  return it == threads.end() ? nullptr : &*it;
}

}  // namespace

const Thread* member_settings_source(const std::vector<Thread>& threads, std::uint64_t id) {
  const Thread* t = find_thread(threads, id);
  if (!t || !t->member_of) return nullptr;
  const Thread* parent = find_thread(threads, *t->member_of);
  // The parent must have a bot, so a member without one fails the comparison too.
  if (!parent || parent->member_of || !parent->bot || t->bot != parent->bot) return nullptr;
  const bool differs = t->agent != parent->agent || t->model != parent->model ||
                       t->effort != parent->effort || t->access != parent->access;
  return differs ? parent : nullptr;
}

bool member_sync_settings(std::vector<Thread>& threads, std::uint64_t id) {
  const Thread* source = member_settings_source(threads, id);
  if (!source) return false;
  // A copy, since `source` points into the same vector that is edited next.
  const Thread parent = *source;
  Thread* member = find_thread(threads, id);
  // Agent and model are left to this call, which is handed just the new values, so the member must
  // still hold its old ones here.
  thread_note_agent_change(*member, parent.agent, parent.model);
  member->effort = parent.effort;
  member->access = parent.access;
  return true;
}

}  // namespace mirvane::core
