// `backend.open` of the desktop requests: the WebSocket URL of one of the
// services ("zorbel", "mirvane", "mirvane.pty", "mirvane.browser") on this
// device or another one.
#pragma once

#include "base/codec/value.h"
#include "core/hub/hub_queue.h"

namespace mirvane::core {

HubReply backend_open(const base::codec::Value& params);

}  // namespace mirvane::core
