// The encrypted link after a handshake. peer_link_start hands the stream and
// the transport ciphers to a pump task and gives the application a plain
// byte stream (a PeerLink): writes are cut into transport messages of at
// most 16,384 plaintext bytes, each sent as one frame (a few frames go out
// in one write); received frames are decrypted in order. Each direction counts its own nonce from 0, with no
// associated data and no rekeying. A frame that does not decrypt (altered,
// replayed, reordered, empty) ends the link; a counter never wraps.
//
// The pump ends when either direction ends: the application closing its
// end stops it at once (after what was written has gone out); the other side
// ending, or a bad frame, lets the outbound direction go on for 2 seconds
// more. A write of frames that takes more than 30 seconds ends the link. The
// application then reads the bytes already received, followed by end of
// stream; its writes fail once the pump has stopped.
#pragma once

#include "wumbra/pipe/byte_stream.h"
#include "wumbra/pipe/memory_pipe.h"
#include "wumbra/pipe/noise_handshake.h"

#include <chrono>
#include <memory>

namespace wumbra {

inline constexpr std::size_t kMaxTransportPlaintext = 16384;

using PeerLink = std::shared_ptr<PipeEnd>;

struct PumpLimits {
  std::chrono::steady_clock::duration frame_write = std::chrono::seconds(30);
  std::chrono::steady_clock::duration outbound_grace = std::chrono::seconds(2);
  // Bytes buffered each way between the pump and the application; a link
  // not yet trusted is given a small one.
  std::size_t pipe_capacity = kPipeCapacity;
};

// Starts the pump on the process-wide runtime and returns at once. The pump
// owns the stream and the ciphers and releases them when it stops.
PeerLink peer_link_start(std::shared_ptr<ByteStream> stream, Transport transport,
                         PumpLimits limits = {});

}  // namespace wumbra
