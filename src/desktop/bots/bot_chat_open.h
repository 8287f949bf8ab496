// Opening a bot's chat from its row: the service is asked (`BotChat`) on
// every click, even when the row knows a thread, and the newest click's
// answer opens the chat; a failure is reported by the requests and opens
// nothing.
#pragma once

#include "desktop/bots/latest_request.h"
#include "desktop/hub/hub_requests.h"

#include <cstdint>
#include <functional>
#include <string>

namespace mirvane::desktop {

class BotChatOpener {
 public:
  void open(const HubRequests& requests, std::string bot, std::function<void(uint64_t thread)> opened);

 private:
  LatestRequest latest_;
};

}  // namespace mirvane::desktop
