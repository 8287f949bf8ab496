// A follower of the daemon's event broadcast for every session or one.
// When it falls behind the broadcast's capacity it does not lose events
// silently: it reports, per followed session, the range of sequence numbers
// it missed, which `session.history` with `after_seq` replays; envelopes of
// that range still arriving afterwards are skipped.
#pragma once

#include "zorbel/session/daemon_sessions.h"

#include <boost/asio/awaitable.hpp>

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace zorbel {

struct MissedEvents {
  std::string session_id;
  uint64_t after_seq = 0;    // the last envelope the subscriber got
  uint64_t through_seq = 0;  // the newest one it missed
  bool operator==(const MissedEvents&) const = default;
};

class SessionSubscriber {
 public:
  using Item = std::variant<EventEnvelope, MissedEvents>;

  // Subscribes now; `session_id` limits it to one session.
  SessionSubscriber(DaemonSessionsPtr state, std::optional<std::string> session_id = std::nullopt);

  std::optional<Item> try_next();
  // Waits; nullopt once the broadcast is gone.
  boost::asio::awaitable<std::optional<Item>> next();

 private:
  std::optional<Item> take(mirvane::base::Broadcast<EventEnvelope>::Item item);
  void note_lag();

  DaemonSessionsPtr state_;
  std::optional<std::string> only_;
  mirvane::base::Broadcast<EventEnvelope>::Receiver rx_;
  std::map<std::string, uint64_t> last_seen_;
  std::map<std::string, uint64_t> replayed_through_;
  std::deque<MissedEvents> missed_;
};

}  // namespace zorbel
