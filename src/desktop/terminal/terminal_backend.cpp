/*
 * Feeds output under the lock, then notifies outside it, only if no wakeup is already pending.
 */
#include "desktop/terminal/terminal_backend.h"

namespace mirvane::desktop {

void feed_terminal(TerminalShared& shared, std::string_view bytes, const NoticeSink& notify) {
  {
    std::lock_guard lock(shared.mu);
    shared.screen.feed(bytes);
  }
  if (!shared.wakeup_pending.exchange(true)) notify(TerminalNotice{});
}

}  // namespace mirvane::desktop
