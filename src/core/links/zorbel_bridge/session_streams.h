// The agent bridge client's table of followed agent sessions.
//
// Each followed session has one SessionStream. While a stream is being
// opened (its history read from the agent daemon and its live events
// subscribed), live events of the session are held back in `pending`;
// the opening then delivers the replayed and held-back events together, in
// sequence order, without repeats. When the client's connection to the
// daemon is replaced, every opened stream goes back to holding until the
// events missed in between have been replayed.
//
// The daemon's log keeps a run of text deltas of one phase as one entry
// holding the whole run's text under the newest sequence number. A replay
// that brings such an entry back hands out only the text the followers do
// not have yet, so the joined deltas read as the answer, once.
//
// A daemon connection that fell behind the session bus is told so by a
// missed-events notice (zorbel/protocol/missed_events.h); the stream then
// holds its live events again and the missed ones are replayed, instead of
// handing the notice on.
//
// Thread-safety: the table lives behind its own mutex. Every function here
// expects the caller to hold it; none of them waits.
#pragma once

#include "zorbel/protocol/agent_event.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace mirvane::core {

// Delivers one event to a part of the service that follows the session.
// Returns false once that follower has gone away.
using SessionEventSender = std::function<bool(const zorbel::EventEnvelope&)>;

struct SessionStream {
  std::vector<SessionEventSender> subscribers;
  // Present while the stream is (re)opened: live events wait here.
  std::optional<std::vector<zorbel::EventEnvelope>> pending{std::in_place};
  // Set once the first opening succeeded; never cleared. Shared with the
  // task that opens the stream.
  std::shared_ptr<std::atomic<bool>> opened = std::make_shared<std::atomic<bool>>(false);
  // The highest sequence number delivered to the subscribers.
  std::uint64_t last_seq = 0;
  // The text deltas handed out since the newest logged event that was not
  // one of them (heartbeats are not logged): what the daemon's newest log
  // entry holds when it is a text delta.
  struct DeltaRun {
    std::optional<std::string> phase;
    std::string text;
  };
  std::optional<DeltaRun> delta_run;
};

using SessionStreamMap = std::unordered_map<std::string, SessionStream>;

struct SessionStreamTable {
  std::mutex mu;
  SessionStreamMap streams;
};

// A live event of a session: held back while its stream is (re)opened,
// else delivered at once when it is new. Events of sessions nobody follows
// are dropped. True when the event told that events were missed: the
// stream then holds its live events again and the caller replays the
// history after its last_seq (session_stream_deliver_opened).
bool session_stream_route_event(SessionStreamMap& streams, zorbel::EventEnvelope envelope);

// Ends an opening: takes the held-back events, puts them with the
// `replayed` ones (the daemon's log entries after last_seq, in log order)
// in sequence order and delivers each whose sequence number is above
// last_seq, raising last_seq. Held-back text deltas that the replay already
// covers are left out, and a replayed text delta that continues the run
// handed out before brings only its new text. The stream is live
// afterwards, unless a held-back event told that later events were missed:
// then the events from that notice on stay held back, and the result is
// true (the caller replays the history after last_seq again).
bool session_stream_deliver_opened(SessionStream& stream,
                                   std::vector<zorbel::EventEnvelope> replayed);

// At the start of a stream that skips the log up to `newest` (the newest
// logged entry): a text delta there is a run the followers never get, so a
// later replay of its continuation brings only the new text.
void session_stream_start_after(SessionStream& stream, const zorbel::EventEnvelope& newest);

// Right after the connection to the daemon was replaced: every opened
// stream goes back to holding (held-back events dropped: the reopening
// replays them) and is listed with the sequence number to continue after.
// Streams whose first opening has not succeeded are left to their opener.
std::vector<std::pair<std::string, std::uint64_t>> agent_bridge_streams_to_reopen(
    SessionStreamMap& streams);

// Tells the followers of a stream that events were lost (a replay that
// could not be made): they receive an error event with `message`, outside
// the sequence order.
void session_stream_report_gap(SessionStream& stream, const std::string& session_id,
                               const std::string& message);

}  // namespace mirvane::core
