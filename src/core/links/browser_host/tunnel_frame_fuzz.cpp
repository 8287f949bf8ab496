// libFuzzer target: a binary tunnel message as either end reads it, and a
// handshake reply as the requesting end reads it. A frame decodes only from
// five bytes or more and encodes back to the same bytes; every reply is
// success or an error with a text.
#include "core/links/browser_host/host_requests.h"
#include "core/links/browser_host/tunnel_frame.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mirvane::core;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto frame = tunnel_frame_decode(bytes);
  if (frame.has_value() != (size >= 5)) __builtin_trap();
  if (frame) {
    const std::string back = tunnel_frame_encode(frame->stream_id, static_cast<TunnelKind>(frame->kind), frame->payload);
    if (back != bytes) __builtin_trap();
  }
  auto reply = tunnel_handshake_reply(bytes);
  if (!reply.ok() && reply.error().full().empty()) __builtin_trap();
  return 0;
}
