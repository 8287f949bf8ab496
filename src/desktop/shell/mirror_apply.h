// The Hub's snapshots applied to the desktop's full mirror of the hub
// state: what the mirror holds afterwards, in the Hub's terms (the threads
// by title in display order, the threads it no longer holds, whether this
// device has local work).
#pragma once

#include "desktop/hub/hub.h"
#include "desktop/mirror/hub_mirror.h"
#include "desktop/service/act_lane.h"

#include <memory>

namespace mirvane::desktop {

// Applies each reply to `mirror`; the mirror's diagnostics go to standard
// error. A reply that does not read fails and changes nothing.
//
// With `lane`: a snapshot that predates the lane's last `act` is not
// applied; the edits the mirror holds are on their way before a snapshot
// replaces them; the threads on screen are marked read and loaded through
// the lane (a load that does not reach the service becomes the thread's
// load error); and each applied snapshot becomes the lane's edit baseline.
ApplySnapshot mirror_apply(std::shared_ptr<HubMirror> mirror, std::shared_ptr<ActLane> lane = nullptr);

// A `LoadThread` that did not reach the service leaves its thread (and the
// group's members it stood for) loading no more but failed, so the view
// offers another try instead of waiting for ever.
void record_undelivered_load(HubMirror& mirror, uint64_t id, const base::Error& error);

// The lane's comparison of `mirror` with a baseline.
MirrorDiff mirror_diff(std::shared_ptr<HubMirror> mirror);

}  // namespace mirvane::desktop
