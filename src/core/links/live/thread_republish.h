// Republishing the thread list after desktop changes were saved: the feed
// store takes the local threads (keeping their run states), and every
// remote top-level thread whose editable values left what its device last
// agreed to gets a `threads.patch` queued for that device. Threads on an
// SSH server that does not run the service stay out of both.
#pragma once

#include "core/model/threads/thread.h"

#include <vector>

namespace mirvane::core {

void sync_publish_threads(const std::vector<Thread>& threads);

}  // namespace mirvane::core
