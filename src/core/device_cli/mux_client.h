// One exchange with the PTY service over WebSocket: connect, send one JSON
// request as a text message, take the first message as the reply (within
// 10 seconds of the send), close. A reply object whose `error` member is a
// string becomes that error. Blocking: the exchange runs on an event loop
// of its own on the calling thread.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <chrono>
#include <string>

namespace mirvane::core {

struct MuxLimits {
  // The name lookup, the connection and the upgrade together.
  std::chrono::milliseconds connect{30000};
  // From the end of the send to the first message.
  std::chrono::milliseconds reply{10000};
};

// The URL carries the service's token: no error ever quotes it.
base::Result<base::codec::Value> mux_request(const std::string& url, const base::codec::Value& request,
                                             MuxLimits limits = {});

}  // namespace mirvane::core
