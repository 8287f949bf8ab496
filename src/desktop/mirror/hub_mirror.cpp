/*
 * Records a new thread's id, then moves the thread into the store.
 */
#include "desktop/mirror/hub_mirror.h"

#include <utility>

namespace mirvane::desktop {

void hub_mirror_add_made_thread(HubMirror& m, core::Thread thread) {
  // Taken before the move below consumes `thread`.
  m.made_here.insert(thread.id);
  m.state.store.threads.insert(m.state.store.threads.begin(), std::move(thread));
}

}  // namespace mirvane::desktop
