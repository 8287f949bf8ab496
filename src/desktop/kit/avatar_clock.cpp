/*
 * Ticks about every 16 ms from the first listener to the last. Elapsed time runs on while the
 * timer rests, so a restart joins the loop at its current point.
 */
#include "desktop/kit/avatar_clock.h"

#include "desktop/kit/avatar_motion.h"

namespace mirvane::desktop {

AvatarClock::AvatarClock() {
  elapsed_.start();
  // About 60 frames a second.
  timer_.setInterval(16);
  connect(&timer_, &QTimer::timeout, this, [this] { Q_EMIT tick(progress()); });
}

double AvatarClock::progress() const { return avatar_loop_progress(elapsed_.elapsed()); }

void AvatarClock::add_listener() {
  if (listeners_++ == 0) timer_.start();
}

void AvatarClock::remove_listener() {
  if (listeners_ > 0 && --listeners_ == 0) timer_.stop();
}

}  // namespace mirvane::desktop
