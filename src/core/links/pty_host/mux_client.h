// One exchange with the PTY service over WebSocket (ws, or wss with the
// server's certificate and host name checked against the system's trusted
// roots), always direct, never through a proxy: connect, send one JSON
// request as a text message, take the first message as the reply (within
// the reply limit of the send), close. A reply object whose `error` member
// is a string becomes that error. Blocking: the exchange runs on an event
// loop of its own on the calling thread. The command line and the device
// methods word their failures differently; `MuxTexts` holds the words.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <chrono>
#include <string>

namespace mirvane::core {

struct MuxLimits {
  // The name lookup, the connection, TLS and the upgrade together.
  std::chrono::milliseconds connect{30000};
  // From the end of the send to the first message.
  std::chrono::milliseconds reply{10000};
};

struct MuxTexts {
  const char* connect = "connect to terminal multiplexer";
  // The context of a failed send; none: the bare error.
  const char* send = nullptr;
  const char* timed_out = "terminal multiplexer timed out";
  // A close in place of the reply, with the close as its cause; none: the
  // close is an unexpected reply.
  const char* closed = nullptr;
  const char* parse = "parse terminal multiplexer reply";
  const char* unexpected = "unexpected terminal multiplexer reply: ";
};

// The URL carries the service's token: no error ever quotes it.
base::Result<base::codec::Value> mux_request(const std::string& url, const base::codec::Value& request,
                                             MuxLimits limits = {}, MuxTexts texts = {});

}  // namespace mirvane::core
