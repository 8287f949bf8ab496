#include "core/links/live/thread_republish.h"

#include "core/links/live/feed_publish.h"
#include "core/links/live/remote_feed.h"
#include "core/model/ssh_records/servers.h"

namespace mirvane::core {

void sync_publish_threads(const std::vector<Thread>& threads) {
  live_publish_threads(threads);
  for (const auto& t : threads) {
    if (!t.machine || t.machine->empty() || t.member_of) continue;
    if (t.machine->rfind("ssh:", 0) == 0 && !ssh_device_has_core(*t.machine)) continue;
    queue_remote_thread_patch(*t.machine, t);
  }
}

}  // namespace mirvane::core
