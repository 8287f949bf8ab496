/*
 * Does nothing without a hub; otherwise it takes the ticket before sending, and an answer without
 * an id, or whose ticket is no longer current, is dropped.
 */
#include "desktop/bots/bot_chat_open.h"

namespace mirvane::desktop {

void BotChatOpener::open(const HubRequests& requests, std::string bot, std::function<void(uint64_t)> opened) {
  if (!requests.hub) return;
  const LatestRequest::Ticket ticket = latest_.next();
  base::codec::Value action = base::codec::Value::object();
  action.set("BotChat", base::codec::Value(std::move(bot)));
  hub_act_for_chat(requests, std::move(action), [ticket, opened = std::move(opened)](std::optional<uint64_t> id) {
    if (id && LatestRequest::current(ticket)) opened(*id);
  });
}

}  // namespace mirvane::desktop
