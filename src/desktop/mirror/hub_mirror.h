// The desktop's mirror of the service's hub: the client state its snapshots
// fill, the service run it follows and the revision it is at, and the
// snapshot fields that only the shell reads.
//
// Single-thread: owned by the UI thread; a writer needs exclusive access.
#pragma once

#include "core/model/threads/feed_records.h"
#include "desktop/mirror/mirror_state.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_set>

namespace mirvane::desktop {

struct HubMirror {
  // The service run whose state this follows; empty before the first
  // snapshot.
  std::string instance;
  // 0 before the first snapshot, and after a snapshot did not fit the
  // transcripts held here (the next pull then asks for a full one).
  uint64_t revision = 0;
  MirrorState state;
  // The service's device name.
  std::string service_name;
  // Threads with a cloud-agent run, running threads that take prompts
  // mid-turn, and threads of other devices whose transcript is not loaded.
  std::unordered_set<uint64_t> cloud_running;
  std::unordered_set<uint64_t> steer;
  std::unordered_set<uint64_t> unloaded_remote;
  // How each device that a workspace names is reached.
  std::map<std::string, core::Reach> reach;
  // Devices whose service does not list bots.
  std::set<std::string> bots_unsupported;
  // Threads made in this desktop that no snapshot has held yet: a snapshot
  // taken before their edits reached the service does not drop them.
  std::set<uint64_t> made_here;
};

// Puts a thread made in this desktop at the front of the mirror's list
// (newest first) and keeps it there until the service has it.
void hub_mirror_add_made_thread(HubMirror& mirror, core::Thread thread);

}  // namespace mirvane::desktop
