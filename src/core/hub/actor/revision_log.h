// The service's revision log: a process-wide counter that advances after
// every hub change, the newest hub events with the revision each one came
// with (at most 512), and a change notification for whoever follows it (the
// desktop's snapshot requests, the keep-awake task).
//
// Thread-safety: every function may be called from any thread.
#pragma once

#include "core/model/desktop_core/hub_event.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace mirvane::core {

inline constexpr size_t kRevisionRingSize = 512;

struct RevisionDelta {
  uint64_t revision = 0;
  HubEvent event;
};

// The current revision: 1 at start, one more after every change.
uint64_t revision_current();

// The revision of the newest entry the ring has dropped; 0 until it drops
// one. A reader whose last revision is below it has missed events.
uint64_t revision_evicted();

// The hub's event callback: advances the revision; with an event, records
// (new revision, event) in the ring. Wakes every subscriber either way.
void revision_log_push(std::optional<HubEvent> event);

// The deltas recorded after `since`, oldest first. `complete` is false when
// the ring no longer holds every change after `since` (the reader must then
// take a whole snapshot).
std::vector<RevisionDelta> revision_deltas_since(uint64_t since, bool& complete);

// A text that names this service process for the desktop: a random UUID made
// once per process.
const std::string& service_instance_id();

// A subscriber of the change notification. It remembers the revision it
// last saw; a wait ends as soon as the revision is past that one, also when
// the change came before the wait began.
class RevisionSubscriber {
 public:
  RevisionSubscriber();
  ~RevisionSubscriber();
  RevisionSubscriber(const RevisionSubscriber&) = delete;
  RevisionSubscriber& operator=(const RevisionSubscriber&) = delete;

  // Marks the current revision as seen and returns it.
  uint64_t look();
  // Waits on `ex` until the revision passes the last one seen, or `limit`
  // passes. True when it changed.
  boost::asio::awaitable<bool> changed(boost::asio::any_io_executor ex,
                                       std::chrono::steady_clock::duration limit);

  // The wake-up state shared with the log.
  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  uint64_t id_ = 0;
  uint64_t seen_ = 0;
};

}  // namespace mirvane::core
