// The Integrations page as the desktop shows it: the page with the
// connector list under its Connectors card and the Cloud Agent and Zari Bot
// tabs, each told the page's device at every change, the overview the page
// holds, and the loads of each opening of the page.
#pragma once

#include "desktop/hub/hub_requests.h"
#include "desktop/integrations/integrations_page.h"
#include "desktop/kit/kit_context.h"
#include "desktop/mirror/mirror_state.h"
#include "desktop/service/blocking_job.h"
#include "desktop/service/service_call.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace mirvane::desktop {

struct IntegrationsWiring {
  // The service's desktop methods, run on `runner`, replies through `post`.
  ServiceTransport transport;
  BlockingRunner runner;
  Post post;
  // Avatars and icons; may be null.
  KitContext* kit = nullptr;
  // The hub's requests and the mirrored state (null while the mirror is
  // gone).
  HubRequests requests;
  std::function<const MirrorState*()> state;
  // The agent panel's active workspace, and showing a chat thread in the
  // main window (the Settings window closed).
  std::function<std::optional<std::string>()> active_workspace;
  std::function<void(uint64_t thread)> show_chat;
  // The clipboard, the browser (http and https only) and a one-shot timer.
  std::function<void(const std::string&)> copy_text;
  std::function<void(const std::string&)> open_address;
  std::function<void(std::chrono::milliseconds, std::function<void()>)> after;
};

IntegrationsPage* make_integrations_page(Settings& settings, IntegrationsWiring wiring, QWidget* parent);

}  // namespace mirvane::desktop
