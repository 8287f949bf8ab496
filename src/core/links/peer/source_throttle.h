// What the device port remembers of each source address between
// connections: when it last logged a failure from there, and its recent
// wrong pairing codes. Both forget a source after a minute.
//
// Thread-safety: every member may be called from any thread.
#pragma once

#include <boost/asio/ip/address.hpp>

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>

namespace mirvane::core::peer {

// At most one log line per source a minute.
class FailureLog {
 public:
  using Clock = std::chrono::steady_clock;
  // True when no line from `source` was allowed in the minute before `now`
  // (the line is then counted as written).
  bool allow(const boost::asio::ip::address& source, Clock::time_point now = Clock::now());

 private:
  std::mutex mu_;
  std::map<boost::asio::ip::address, Clock::time_point> last_;
};

// Wrong pairing codes: a source that got `kAllowed` wrong within a minute
// is refused further tries until a minute after the last of them.
class PairingAttempts {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kAllowed = 5;
  static constexpr auto kWindow = std::chrono::minutes(1);

  // Whether `source` may try a code now.
  bool may_try(const boost::asio::ip::address& source, Clock::time_point now = Clock::now());
  // Counts a wrong code; true when this one closed the door (the one time a
  // streak is logged).
  bool failed(const boost::asio::ip::address& source, Clock::time_point now = Clock::now());
  // A right code clears the source's count.
  void succeeded(const boost::asio::ip::address& source);

 private:
  struct Streak {
    std::size_t wrong = 0;
    Clock::time_point last;
  };
  void forget_old_locked(Clock::time_point now);
  std::mutex mu_;
  std::map<boost::asio::ip::address, Streak> streaks_;
};

FailureLog& peer_failure_log();
PairingAttempts& peer_pairing_attempts();

}  // namespace mirvane::core::peer
