/*
 * Widens a thread id to a short list of ids, itself and the chats above it, then scans the
 * watchers and queues in the hub state for one of them. The loaded thread is compared apart from
 * that list. The on-screen answer feeds the wanted one, while busy builds its own list and takes
 * the parent from the stored thread.
 */
#include "core/hub/runs/thread_views.h"

#include <algorithm>

namespace mirvane::core {

namespace {

// Goes up one level only. An id without a stored thread is its own root.
std::uint64_t root_of(const HubState& s, std::uint64_t id) {
  const Thread* t = hub_state_thread(s, id);
  return t && t->member_of ? *t->member_of : id;
}

// The thread itself and its root; for a member thread also the parent and
// the parent's root.
std::vector<std::uint64_t> related(const HubState& s, std::uint64_t id, std::optional<std::uint64_t> parent) {
  // Ids may repeat, which a search does not mind: member 2 of chat 1 gives {2, 1, 1}.
  std::vector<std::uint64_t> out{id, parent ? *parent : root_of(s, id)};
  if (parent) out.push_back(root_of(s, *parent));
  return out;
}

bool names_any(const std::vector<std::uint64_t>& ids, std::uint64_t x) {
  return std::find(ids.begin(), ids.end(), x) != ids.end();
}

bool watched_among(const HubState& s, const std::vector<std::uint64_t>& ids) {
  return std::any_of(s.watchers.begin(), s.watchers.end(),
                     [&](const ThreadWatcher& w) { return w.watching && names_any(ids, w.thread); });
}

bool queued_among(const HubState& s, const std::vector<std::uint64_t>& ids) {
  return std::any_of(s.thread_queues.begin(), s.thread_queues.end(), [&](const ThreadQueue& q) {
    // The order matters: `read` may equal the size once a queue is used up, and an entry may be
    // empty, so both are ruled out before the entry is dereferenced.
    return q.read < q.entries.size() && q.entries[q.read] && names_any(ids, *q.entries[q.read]);
  });
}

bool loaded(const HubState& s, std::uint64_t id, std::optional<std::uint64_t> parent) {
  return s.opened_thread && (*s.opened_thread == id || (parent && *s.opened_thread == *parent));
}

std::optional<std::uint64_t> stored_parent(const HubState& s, std::uint64_t id) {
  const Thread* t = hub_state_thread(s, id);
  return t ? t->member_of : std::nullopt;
}

}  // namespace

bool hub_thread_on_screen(const HubState& s, std::uint64_t id, std::optional<std::uint64_t> parent) {
  return watched_among(s, related(s, id, parent)) || loaded(s, id, parent);
}

bool hub_thread_wanted(const HubState& s, std::uint64_t id, std::optional<std::uint64_t> parent) {
  if (s.loading_remote.count(id) || hub_thread_on_screen(s, id, parent)) return true;
  return queued_among(s, related(s, id, parent));
}

bool hub_thread_busy(const HubState& s, std::uint64_t id) {
  if (s.running.count(id) || s.loading_remote.count(id) || hub_run_get(s, id, &ThreadRun::outbox))
    return true;
  const std::vector<std::uint64_t> own{id, root_of(s, id)};
  return watched_among(s, own) || queued_among(s, own) || loaded(s, id, stored_parent(s, id));
}

}  // namespace mirvane::core
