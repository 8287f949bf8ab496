// The hub's device-method handler: the one place that names every family
// of the hub's methods, so it sits at the top of the hub.
#pragma once

#include "core/hub/actor/hub.h"
#include "core/links/inbox/hub_queue.h"

#include <string_view>

namespace mirvane::core {

// The hub's device-method handler: a method of another device or of the
// command line, run in a hub step for `caller`, by the handler its row in
// the method table names (`HubRoute`). A JSON value or an error text. A
// name the hub does not serve (no row, or a row that is not the hub's) is
// answered "unknown method '<name>'", for threads and the user alike.
HubReply handle_action(HubActor& hub, std::string_view method, base::codec::Value params,
                       const HubCaller& caller, const HubCtx& ctx);

}  // namespace mirvane::core
