// What the desktop has changed in its mirror since it last agreed with the
// service: its edit baseline, the current values compared the same way, and
// the difference as the `Edits` payload of a `Save` action.
#pragma once

#include "base/codec/value.h"
#include "core/model/desktop_core/prefs.h"
#include "core/model/threads/thread.h"
#include "core/model/workspaces/workspace.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace mirvane::desktop {

// The compared values: the preferences object (null before the first
// snapshot), each workspace's JSON form by id, each thread's patch by id. A
// workspace or thread that cannot be written as JSON is left out, so it
// takes no part in the comparison.
struct EditValues {
  base::codec::Value prefs;
  std::map<std::string, base::codec::Value> workspaces;
  std::map<uint64_t, base::codec::Value> threads;
};

EditValues edit_values_of(const core::Prefs& prefs, const std::vector<core::Workspace>& workspaces,
                          const std::vector<core::Thread>& threads);

// Deep JSON equality; objects compare as unordered sets of members.
bool json_same(const base::codec::Value& a, const base::codec::Value& b);

// {prefs, workspaces, threads, new_threads}: the preference keys that
// changed, the new or changed members of each workspace (a collection the
// writer now leaves out comes back empty), the changed patch members of
// each known thread (with the hand-off labels when its last item is a
// hand-off), and the threads the baseline lacks, whole, in `threads` order.
base::codec::Value compute_desktop_edits(const EditValues& baseline, const EditValues& current,
                                         const std::vector<core::Thread>& threads);

// All four members are empty.
bool desktop_edits_empty(const base::codec::Value& edits);

}  // namespace mirvane::desktop
