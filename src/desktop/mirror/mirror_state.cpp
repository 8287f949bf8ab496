/*
 * Looks up threads and per-thread facts in a `MirrorState`, and joins a thread's leading items,
 * kept as JSON text in `held`, with the last ones in its `items`. `mirror_decode_held` joins them
 * in place and drops the held entry, while `mirror_whole_items` builds a copy and leaves the state
 * alone. Neither decodes an entry marked withheld. Bots, groups and device names are worked out
 * from the stored records at each call.
 */
#include "desktop/mirror/mirror_state.h"

#include "core/model/bots/bot_list.h"
#include "core/links/peer/device_names.h"
#include "core/model/threads/thread_activity.h"
#include "base/diag.h"

#include <algorithm>

namespace mirvane::desktop {

namespace {

// A template, so that one linear search serves both forms of `mirror_thread`: the pointer is const
// when the list is.
template <class Threads>
auto* thread_in(Threads& threads, uint64_t id) {
  auto it = std::find_if(threads.begin(), threads.end(), [id](const core::Thread& t) { return t.id == id; });
  return it == threads.end() ? nullptr : &*it;
}

}  // namespace

core::Thread* mirror_thread(MirrorState& state, uint64_t id) { return thread_in(state.store.threads, id); }

const core::Thread* mirror_thread(const MirrorState& state, uint64_t id) { return thread_in(state.store.threads, id); }

bool mirror_decode_held(MirrorState& state, uint64_t id) {
  auto it = state.held.find(id);
  if (it == state.held.end()) return true;
  if (it->second.withheld()) return false;
  core::Thread* t = mirror_thread(state, id);
  // The thread is no longer in the list, so its held text has nothing to join: the entry goes and
  // nothing is left to decode.
  if (!t) {
    state.held.erase(it);
    return true;
  }
  // Decoded before the thread is touched, so a failure leaves both its items and the held text in
  // place.
  auto lead = decode_items(it->second.json);
  if (!lead.ok()) {
    base::diag("reading the transcript of thread " + std::to_string(id) + ": " + lead.error().full());
    return false;
  }
  std::vector<core::ChatItem> items = std::move(lead).value();
  // Held items go in front: held [a, b] and own [c] become [a, b, c]. The entry is erased after
  // this, or the next call would put a and b in front again.
  items.insert(items.end(), std::make_move_iterator(t->items.begin()), std::make_move_iterator(t->items.end()));
  t->items = std::move(items);
  state.held.erase(it);
  return true;
}

std::vector<core::ChatItem> mirror_whole_items(const MirrorState& state, const core::Thread& thread) {
  auto it = state.held.find(thread.id);
  if (it == state.held.end() || it->second.withheld()) return thread.items;
  auto lead = decode_items(it->second.json);
  if (!lead.ok()) return thread.items;
  // The thread is const, so its own items are copied, not moved, and a later call decodes the held
  // text again.
  std::vector<core::ChatItem> items = std::move(lead).value();
  items.insert(items.end(), thread.items.begin(), thread.items.end());
  return items;
}

std::vector<uint64_t> mirror_withheld_threads(const MirrorState& state) {
  std::vector<uint64_t> out;
  for (const auto& [id, held] : state.held)
    if (held.withheld()) out.push_back(id);
  return out;
}

bool mirror_items_withheld(const MirrorState& state, uint64_t id) {
  auto it = state.held.find(id);
  return it != state.held.end() && it->second.withheld();
}

bool mirror_thread_running(const MirrorState& state, uint64_t id) {
  if (state.running.count(id)) return true;
  auto it = state.pending.find(id);
  return it != state.pending.end() && core::queue_front_handed_on(it->second);
}

bool mirror_thread_nonempty(const MirrorState& state, const core::Thread& t) {
  if (t.bot || t.group || t.member_of || !t.items.empty()) return true;
  return state.running.count(t.id) > 0 || state.pending.count(t.id) > 0;
}

bool mirror_thread_has_running_task(const MirrorState& state, uint64_t id) {
  auto it = state.background.find(id);
  return it != state.background.end() && core::background_task_running(it->second);
}

std::vector<core::Bot> mirror_bots(const MirrorState& state) { return core::bots_of_records(state.store.bots); }

std::optional<core::Bot> mirror_find_bot(const MirrorState& state, std::string_view id) {
  return core::bot_of_records(state.store.bots, id);
}

std::vector<core::Group> mirror_groups(const MirrorState& state) { return core::groups_of_records(state.store.groups); }

std::string mirror_device_name(const MirrorState& state, const std::string& device) {
  return core::peer::device_display_name(state.hosts, device);
}

}  // namespace mirvane::desktop
