#include "zorbel/link/hub_events.h"

#include "zorbel/base_names.h"
#include "zorbel/daemon/log_line.h"
#include "zorbel/link/hub_log.h"
#include "zorbel/protocol/wire.h"
#include "zorbel/session/caller.h"

#include <fmt/format.h>

namespace zorbel {

namespace asio = boost::asio;

namespace {

void report_dropped(const std::optional<std::string>& url, uint64_t n) {
  if (url) hub_log(*url, fmt::format("dropped {} events", n));
  else daemon_log_line(fmt::format("hub link: dropped {} events", n));
}

}  // namespace

asio::awaitable<Error> hub_forward_events(std::shared_ptr<DaemonState> state,
                                          std::shared_ptr<SessionSubscriber> events,
                                          HubOrigin caller, std::shared_ptr<OutgoingQueue> queue,
                                          std::size_t byte_limit,
                                          std::optional<std::string> log_url) {
  const CallerIdentity who = CallerIdentity::hub(caller.url, caller.share_local);
  uint64_t dropped = 0;
  for (;;) {
    auto item = co_await events->next();
    if (!item) co_return Error("event bus closed");
    if (auto* gap = std::get_if<MissedEvents>(&*item)) {
      report_dropped(log_url, gap->through_seq - gap->after_seq);
      continue;
    }
    auto& env = std::get<EventEnvelope>(*item);
    if (session_hidden_from(*state->sessions, env.session_id, who)) continue;
    auto text = wire_msg_to_json(WireMsg(std::move(env)));
    if (!text.ok()) continue;
    // Events give way to replies: one that would pass the bound is dropped.
    if (queue->queued_bytes() + text->size() > byte_limit) {
      ++dropped;
      continue;
    }
    if (dropped > 0) {
      report_dropped(log_url, dropped);
      dropped = 0;
    }
    if (!queue->push(std::move(*text))) co_return Error("link closed");
  }
}

}  // namespace zorbel
