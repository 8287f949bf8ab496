// The road of an agent session's events into the hub: the bridge hands each
// event (on its own thread) to a follower, which holds it in a mailbox; once
// the session is attached to its thread, a local task on the hub's thread
// takes the events out in order and runs one hub step per event.
#pragma once

#include "core/hub/actor/hub.h"
#include "core/links/zorbel_bridge/session_streams.h"

#include <cstdint>
#include <memory>
#include <string>

namespace mirvane::core {

struct SessionMailbox;

class SessionFeed {
 public:
  SessionFeed();
  // The follower to register with the bridge: holds each event until the
  // feed starts; returns false once the feed has ended.
  SessionEventSender follower() const;
  // Starts the hub task that hands each held and later event of
  // the session to the hub for `thread`. The returned guard keeps the task;
  // dropping its last copy ends the task and the follower.
  std::shared_ptr<void> start(const HubCtx& ctx, std::uint64_t thread);
  // Ends the follower without starting (the session was not attached).
  void close();

 private:
  std::shared_ptr<SessionMailbox> box_;
};

// One event of a session for a thread: driven into the thread while the
// thread's session is still `session_id`. False when it no longer is (the
// feed then ends).
bool hub_deliver_session_event(HubActor& hub, const HubCtx& ctx, std::uint64_t thread,
                               const zorbel::EventEnvelope& envelope);

}  // namespace mirvane::core
