// The frame of the peer link: a 2-byte big-endian length, then that many
// body bytes (0 to 65535). Handshake messages, tickets and transport
// messages all travel as one frame each.
#pragma once

#include "wumbra/pipe/byte_stream.h"
#include "wumbra/pipe/noise_crypto.h"

namespace wumbra {

inline constexpr std::size_t kMaxFrameBody = 65535;

// The next frame's body. End of stream inside a frame fails with
// kEndOfStream; no partial body is given.
boost::asio::awaitable<mirvane::base::Result<Bytes>> read_frame(ByteStream& s);
// Writes the length and the body (at most kMaxFrameBody bytes) at once.
boost::asio::awaitable<mirvane::base::Status> write_frame(ByteStream& s,
                                                          std::span<const std::uint8_t> body);

// The frame bytes of a body, for callers that write them themselves.
Bytes encode_frame(std::span<const std::uint8_t> body);

}  // namespace wumbra
