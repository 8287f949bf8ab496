#include "core/links/zorbel_bridge/session_streams.h"

#include "zorbel/protocol/missed_events.h"

#include <algorithm>

namespace mirvane::core {
namespace {

using E = zorbel::AgentEvent;

bool is_delta(const zorbel::EventEnvelope& envelope) { return envelope.event.get<E::TextDelta>() != nullptr; }

// A missed-events notice that names events after `last_seq`: they have to
// be replayed.
bool tells_missed(const SessionStream& stream, const zorbel::EventEnvelope& envelope) {
  return envelope.seq > stream.last_seq && zorbel::missed_events_after(envelope.event).has_value();
}

void hand_out(SessionStream& stream, const zorbel::EventEnvelope& envelope) {
  // Followers that went away leave the list.
  std::erase_if(stream.subscribers,
                [&](const SessionEventSender& send) { return !send(envelope); });
}

// Hands out one event above last_seq. `logged`: the event is an entry of
// the daemon's log, where a text delta holds its whole run.
void deliver(SessionStream& stream, const zorbel::EventEnvelope& envelope, bool logged) {
  if (envelope.seq <= stream.last_seq) return;
  stream.last_seq = envelope.seq;
  const auto* delta = envelope.event.get<E::TextDelta>();
  if (!delta) {
    // Heartbeats are not logged: they leave the run as it is.
    if (!envelope.event.get<E::Heartbeat>()) stream.delta_run.reset();
    hand_out(stream, envelope);
    return;
  }
  auto& run = stream.delta_run;
  const bool continues = run && run->phase == delta->phase;
  if (!logged) {
    if (continues) run->text += delta->text;
    else run = SessionStream::DeltaRun{delta->phase, delta->text};
    hand_out(stream, envelope);
    return;
  }
  if (continues && delta->text.size() >= run->text.size() &&
      delta->text.compare(0, run->text.size(), run->text) == 0) {
    std::string rest = delta->text.substr(run->text.size());
    run->text = delta->text;
    if (rest.empty()) return;
    zorbel::EventEnvelope part = envelope;
    part.event = E(E::TextDelta{std::move(rest), delta->phase});
    hand_out(stream, part);
    return;
  }
  // A new run, or one this stream cannot match: handed out whole.
  run = SessionStream::DeltaRun{delta->phase, delta->text};
  hand_out(stream, envelope);
}

}  // namespace

bool session_stream_route_event(SessionStreamMap& streams, zorbel::EventEnvelope envelope) {
  auto it = streams.find(envelope.session_id);
  if (it == streams.end()) return false;
  SessionStream& stream = it->second;
  if (stream.pending) {
    stream.pending->push_back(std::move(envelope));
    return false;
  }
  if (tells_missed(stream, envelope)) {
    stream.pending.emplace();
    return true;
  }
  // A notice of events handed out already says nothing new.
  if (zorbel::missed_events_after(envelope.event)) return false;
  deliver(stream, envelope, false);
  return false;
}

bool session_stream_deliver_opened(SessionStream& stream,
                                   std::vector<zorbel::EventEnvelope> replayed) {
  std::vector<zorbel::EventEnvelope> held = stream.pending ? std::move(*stream.pending)
                                                           : std::vector<zorbel::EventEnvelope>{};
  stream.pending.reset();
  std::uint64_t covered = 0;
  for (const auto& e : replayed) covered = std::max(covered, e.seq);
  struct Entry {
    zorbel::EventEnvelope envelope;
    bool logged;
  };
  std::vector<Entry> all;
  all.reserve(replayed.size() + held.size());
  for (auto& e : replayed) all.push_back({std::move(e), true});
  for (auto& e : held) {
    // A live delta the replay covers is inside one of its merged entries;
    // a notice the replay covers is answered by it.
    if (e.seq <= covered && (is_delta(e) || zorbel::missed_events_after(e.event))) continue;
    all.push_back({std::move(e), false});
  }
  // Of two entries with one seq the replayed one stays first.
  std::stable_sort(all.begin(), all.end(),
                   [](const Entry& a, const Entry& b) { return a.envelope.seq < b.envelope.seq; });
  for (std::size_t i = 0; i < all.size(); ++i) {
    auto& entry = all[i];
    if (!entry.logged && zorbel::missed_events_after(entry.envelope.event)) {
      if (!tells_missed(stream, entry.envelope)) continue;
      // Held back again from here on; the next replay brings the missed
      // events and hands these out with them.
      stream.pending.emplace();
      for (std::size_t j = i + 1; j < all.size(); ++j) stream.pending->push_back(std::move(all[j].envelope));
      return true;
    }
    deliver(stream, entry.envelope, entry.logged);
  }
  return false;
}

void session_stream_start_after(SessionStream& stream, const zorbel::EventEnvelope& newest) {
  if (newest.seq <= stream.last_seq) return;
  if (const auto* delta = newest.event.get<E::TextDelta>())
    stream.delta_run = SessionStream::DeltaRun{delta->phase, delta->text};
  else
    stream.delta_run.reset();
}

std::vector<std::pair<std::string, std::uint64_t>> agent_bridge_streams_to_reopen(
    SessionStreamMap& streams) {
  std::vector<std::pair<std::string, std::uint64_t>> reopen;
  for (auto& [session_id, stream] : streams) {
    if (!stream.opened->load(std::memory_order_acquire)) continue;
    stream.pending.emplace();
    reopen.emplace_back(session_id, stream.last_seq);
  }
  return reopen;
}

void session_stream_report_gap(SessionStream& stream, const std::string& session_id,
                               const std::string& message) {
  zorbel::EventEnvelope notice;
  notice.session_id = session_id;
  notice.seq = stream.last_seq;
  notice.event = zorbel::AgentEvent(zorbel::AgentEvent::Error{message});
  // What the lost events said is unknown: a later replay cannot be matched
  // against the text handed out before.
  stream.delta_run.reset();
  hand_out(stream, notice);
}

}  // namespace mirvane::core
