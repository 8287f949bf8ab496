#include "zorbel/daemon/event_forwarder.h"

#include "base/codec/codec.h"
#include "zorbel/protocol/missed_events.h"
#include "zorbel/protocol/wire.h"
#include "zorbel/session/registry.h"
#include "zorbel/session/subscriber.h"

#include <fmt/format.h>

namespace zorbel {

namespace asio = boost::asio;

namespace {

bool wanted(ConnSubscriptions& subs, const std::string& session_id) {
  std::lock_guard lock(subs.mu);
  return subs.all || subs.sessions.count(session_id) > 0;
}

asio::awaitable<void> daemon_event_forwarder(std::shared_ptr<SessionSubscriber> receiver,
                                             std::shared_ptr<ConnSubscriptions> subs,
                                             std::shared_ptr<OutgoingQueue> queue) {
  for (;;) {
    auto item = co_await receiver->next();
    if (!item) co_return;  // the sessions store is gone
    EventEnvelope env;
    if (auto* e = std::get_if<EventEnvelope>(&*item)) {
      env = std::move(*e);
    } else {
      // The connection fell behind the event bus. It is told which events
      // of the session it missed, in the form a history replay with a hole
      // takes: an `error` event at the newest missed sequence number.
      const auto& gap = std::get<MissedEvents>(*item);
      env = EventEnvelope{gap.session_id, gap.through_seq, unix_time_ms(),
                          AgentEvent::Error{missed_events_message(gap.after_seq, gap.through_seq)}};
    }
    if (!wanted(*subs, env.session_id)) continue;
    auto text = wire_msg_to_json(WireMsg(std::move(env)));
    if (!text.ok()) continue;  // an event that cannot be written is skipped
    if (!queue->push(std::move(*text))) co_return;
  }
}

}  // namespace

TaskHandle start_event_forwarder(DaemonState& state, std::shared_ptr<ConnSubscriptions> subs,
                                 std::shared_ptr<OutgoingQueue> queue) {
  // Subscribed now: the connection gets the events published from here on.
  auto receiver = std::make_shared<SessionSubscriber>(state.sessions);
  return TaskHandle::spawn(state.executor, [receiver, subs, queue] {
    return daemon_event_forwarder(receiver, subs, queue);
  });
}

}  // namespace zorbel
