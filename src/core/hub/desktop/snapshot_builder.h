// The service's answer to the desktop's "snapshot" request: the whole hub
// state (`reset` true) or the hub events since the desktop's revision with
// the threads they changed. With "deltas", the leading transcript items
// that earlier replies of this process already sent are left out, tracked
// in one `DeltaCache`.
//
// Runs on the hub's thread with the state borrowed for reading; no waits.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/model/desktop_core/prefs.h"
#include "core/model/desktop_core/snapshot.h"
#include "core/hub/actor/hub_state.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace mirvane::core {

// One thread's transcript as last sent: its item hashes, and the cursor of
// the live feed's entry they were taken from (0 when they were computed
// from the thread, the entry being behind it).
struct SentTranscript {
  std::vector<uint64_t> hashes;
  uint64_t feed_cursor = 0;
  // How many leading items of those were withheld (never sent).
  uint64_t withheld = 0;
  bool operator==(const SentTranscript&) const = default;
};

// What earlier deltas replies sent: per thread its transcript as last
// sent, the preferences as last sent, and the revision of the last such
// reply. One per desktop request task; no lock (the task answers one
// request at a time).
struct DeltaCache {
  std::unordered_map<uint64_t, SentTranscript> transcripts;
  std::optional<Prefs> prefs;
  uint64_t revision = 0;
};

// Builds the record for the parameters "since" (non-negative integer),
// "instance" (string), "deltas" (boolean), "withhold" (boolean), "whole"
// and "missing" (arrays of thread ids); a key absent or of another type
// counts as absent. A deltas reply to a desktop that says "withhold" sends
// a plain thread that it has not been sent (nor listed in "whole") with
// only the end of its transcript that the sidebar reads
// (core/model/desktop_core/transcript_tail.h), the leading items counted in
// `withheld`; a thread of "missing" (one the desktop holds so) is sent whole
// again. Bots, group chats and their members are always sent whole. A deltas reply that follows the last one has null
// `prefs` when the preferences are those that one carried. Reads the revision log and this process's
// instance id. Fails only when the preferences cannot be written (a folder
// path that is not valid UTF-8); the cache keeps what the build updated.
base::Result<Snapshot> build_snapshot_record(const HubState& state,
                                             const base::codec::Value& params, DeltaCache& cache);

// The same, written as a JSON object; fails only when writing it does.
base::Result<base::codec::Value> build_snapshot(const HubState& state,
                                                const base::codec::Value& params,
                                                DeltaCache& cache);
// The same as compact JSON text, written straight from the record (no
// value tree between): the reply the desktop reads.
base::Result<std::string> build_snapshot_text(const HubState& state, const base::codec::Value& params,
                                              DeltaCache& cache);

// Each device that a workspace names, with its reach (entered once).
std::map<std::string, Reach> device_reach_map(const std::vector<Workspace>& workspaces);

}  // namespace mirvane::core
