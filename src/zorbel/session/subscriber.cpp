/*
 * Turns the broadcast of session events into a stream that reports gaps. Both try_next and next
 * hand out waiting gap reports first, then pass each received item to take, which delivers it,
 * drops it or has note_lag work out what was missed. The per-session positions carry over between
 * calls.
 */
#include "zorbel/session/subscriber.h"

namespace zorbel {

// Subscribes before reading the counters, so an event that arrives in between is still received.
SessionSubscriber::SessionSubscriber(DaemonSessionsPtr state, std::optional<std::string> session_id)
    : state_(std::move(state)), only_(std::move(session_id)), rx_(state_->events.subscribe()) {
  std::lock_guard lock(state_->registry_mu);
  for (const auto& [id, entry] : state_->sessions)
    if (!only_ || *only_ == id) last_seen_[id] = entry.handle->last_seq.load();
}

void SessionSubscriber::note_lag() {
  std::lock_guard lock(state_->registry_mu);
  for (const auto& [id, entry] : state_->sessions) {
    if (only_ && *only_ != id) continue;
    const uint64_t now = entry.handle->last_seq.load();
    uint64_t& seen = last_seen_[id];
    // With 5 seen and the counter at 9, the report covers 5 to 9, and take later drops events
    // numbered up to 9.
    if (now > seen) {
      missed_.push_back(MissedEvents{id, seen, now});
      seen = now;
      replayed_through_[id] = now;
    }
  }
}

std::optional<SessionSubscriber::Item> SessionSubscriber::take(
    mirvane::base::Broadcast<EventEnvelope>::Item item) {
  if (item.index() == 1) {
    note_lag();
    return std::nullopt;
  }
  auto& env = std::get<0>(item);
  if (only_ && env.session_id != *only_) return std::nullopt;
  // After a lag, what the reported range covers comes by replay instead.
  if (auto it = replayed_through_.find(env.session_id);
      it != replayed_through_.end() && env.seq <= it->second)
    return std::nullopt;
  uint64_t& seen = last_seen_[env.session_id];
  seen = std::max(seen, env.seq);
  return Item(std::move(env));
}

std::optional<SessionSubscriber::Item> SessionSubscriber::try_next() {
  for (;;) {
    if (!missed_.empty()) {
      Item m(std::move(missed_.front()));
      missed_.pop_front();
      return m;
    }
    auto item = rx_.try_recv();
    if (!item) return std::nullopt;
    // An empty result means dropped or lagged, so the loop checks for gap reports again.
    if (auto out = take(std::move(*item))) return out;
  }
}

boost::asio::awaitable<std::optional<SessionSubscriber::Item>> SessionSubscriber::next() {
  for (;;) {
    if (!missed_.empty()) {
      Item m(std::move(missed_.front()));
      missed_.pop_front();
      co_return m;
    }
    auto item = co_await rx_.async_recv();
    if (!item) co_return std::nullopt;
    if (auto out = take(std::move(*item))) co_return out;
  }
}

}  // namespace zorbel
