/*
 * Passes session events on to their subscribers in sequence order and without repeats. While a
 * stream is being reopened, live events are held in `pending`; once the replay is there, both are
 * merged and delivered. last_seq marks how far subscribers have got and is also the point to
 * resume from.
 */
#include "core/zorbel_bridge/session_streams.h"

#include <algorithm>

namespace mirvane::core {
namespace {

// Dropping numbers at or below last_seq makes overlapping replays harmless.
void deliver(SessionStream& stream, const zorbel::EventEnvelope& envelope) {
  if (envelope.seq <= stream.last_seq) return;
  stream.last_seq = envelope.seq;
  // Followers that went away leave the list.
  std::erase_if(stream.subscribers,
                [&](const SessionEventSender& send) { return !send(envelope); });
}

}  // namespace

void session_stream_route_event(SessionStreamMap& streams, zorbel::EventEnvelope envelope) {
  auto it = streams.find(envelope.session_id);
  if (it == streams.end()) return;
  SessionStream& stream = it->second;
  // Delivering now would raise last_seq past the replayed events still to come, and those would
  // then be dropped.
  if (stream.pending) {
    stream.pending->push_back(std::move(envelope));
    return;
  }
  deliver(stream, envelope);
}

// With last_seq 5, a replay of 6 and 7 and held events 7 and 8, subscribers get 6, 7 and 8:
// sorting puts the two 7s together and deliver drops the second.
void session_stream_deliver_opened(SessionStream& stream,
                                   std::vector<zorbel::EventEnvelope> replayed) {
  std::vector<zorbel::EventEnvelope> held = stream.pending ? std::move(*stream.pending)
                                                           : std::vector<zorbel::EventEnvelope>{};
  stream.pending.reset();
  replayed.insert(replayed.end(), std::make_move_iterator(held.begin()),
                  std::make_move_iterator(held.end()));
  std::stable_sort(replayed.begin(), replayed.end(),
                   [](const auto& a, const auto& b) { return a.seq < b.seq; });
  for (const auto& envelope : replayed) deliver(stream, envelope);
}

std::vector<std::pair<std::string, std::uint64_t>> agent_bridge_streams_to_reopen(
    SessionStreamMap& streams) {
  std::vector<std::pair<std::string, std::uint64_t>> reopen;
  for (auto& [session_id, stream] : streams) {
    if (!stream.opened->load(std::memory_order_acquire)) continue;
    // Holding starts before the caller reopens the session. Events held from an earlier attempt
    // are discarded, but last_seq has not passed them, so the returned resume point still lies
    // before them.
    stream.pending.emplace();
    reopen.emplace_back(session_id, stream.last_seq);
  }
  return reopen;
}

void session_stream_report_gap(SessionStream& stream, const std::string& session_id,
                               const std::string& message) {
  zorbel::EventEnvelope notice;
  notice.session_id = session_id;
  // The notice reuses last_seq and bypasses deliver, which would drop it as a repeat; the resume
  // point stays unchanged.
  notice.seq = stream.last_seq;
  notice.event = zorbel::AgentEvent(zorbel::AgentEvent::Error{message});
  std::erase_if(stream.subscribers,
                [&](const SessionEventSender& send) { return !send(notice); });
}

}  // namespace mirvane::core
