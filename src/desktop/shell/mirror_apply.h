// The Hub's snapshots applied to the desktop's full mirror of the hub
// state: what the mirror holds afterwards, in the Hub's terms (the threads
// by title in display order, the threads it no longer holds, whether this
// device has local work).
#pragma once

#include "desktop/hub/hub.h"
#include "desktop/mirror/hub_mirror.h"

#include <memory>

namespace mirvane::desktop {

// Applies each reply to `mirror`; the mirror's diagnostics go to standard
// error. A reply that does not read, or whose edits could not be sent,
// fails and changes nothing.
ApplySnapshot mirror_apply(std::shared_ptr<HubMirror> mirror);

}  // namespace mirvane::desktop
