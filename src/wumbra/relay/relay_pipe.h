// A relay WebSocket stream as a plain byte stream: the near end of an
// in-memory pipe (256 KiB per direction), with one pump task between the
// far end and the WebSocket. Each read of up to 16,384 bytes goes out as one
// binary message within 30 s; text and binary messages arrive as their
// bytes. Dropping or shutting the near end sends a close message (2 s at
// most) and ends the task; a close from the relay gives end of stream after
// the bytes before it, and the task ends 2 s later at the latest.
#pragma once

#include "wumbra/pipe/memory_pipe.h"
#include "wumbra/relay/relay_websocket.h"

#include <memory>

namespace wumbra {

std::shared_ptr<PipeEnd> peer_relay_pipe(std::shared_ptr<RelayWebSocket> ws);

}  // namespace wumbra
