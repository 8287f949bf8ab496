/*
 * Limits failure logging and pairing tries by source address. Each timed call first sweeps out
 * entries a minute old, so presence in a map means recent and idle sources don't pile up.
 */
#include "core/links/peer/source_throttle.h"

namespace mirvane::core::peer {

bool FailureLog::allow(const boost::asio::ip::address& source, Clock::time_point now) {
  std::lock_guard lock(mu_);
  for (auto it = last_.begin(); it != last_.end();)
    it = now - it->second >= std::chrono::minutes(1) ? last_.erase(it) : std::next(it);
  // A refused call leaves the stored time alone, so steady failures still get a line each minute.
  if (last_.count(source)) return false;
  last_[source] = now;
  return true;
}

void PairingAttempts::forget_old_locked(Clock::time_point now) {
  for (auto it = streaks_.begin(); it != streaks_.end();)
    it = now - it->second.last >= kWindow ? streaks_.erase(it) : std::next(it);
}

bool PairingAttempts::may_try(const boost::asio::ip::address& source, Clock::time_point now) {
  std::lock_guard lock(mu_);
  forget_old_locked(now);
  auto it = streaks_.find(source);
  return it == streaks_.end() || it->second.wrong < kAllowed;
}

bool PairingAttempts::failed(const boost::asio::ip::address& source, Clock::time_point now) {
  std::lock_guard lock(mu_);
  forget_old_locked(now);
  Streak& s = streaks_[source];
  // Each wrong code restarts the minute: failures at 0, 50 and 100 s form one streak.
  s.last = now;
  // Equality makes only the fifth wrong code return true; a sixth returns false.
  return ++s.wrong == kAllowed;
}

void PairingAttempts::succeeded(const boost::asio::ip::address& source) {
  std::lock_guard lock(mu_);
  streaks_.erase(source);
}

FailureLog& peer_failure_log() {
  static auto* log = new FailureLog;
  return *log;
}

PairingAttempts& peer_pairing_attempts() {
  static auto* attempts = new PairingAttempts;
  return *attempts;
}

}  // namespace mirvane::core::peer
