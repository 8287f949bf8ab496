// The remote page tunnel's frame: one binary WebSocket message holding a
// 32-bit big-endian stream id, one kind byte and, for data, the payload.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core {

enum class TunnelKind : uint8_t { open = 1, data = 2, end = 3, close = 4 };

struct TunnelFrame {
  uint32_t stream_id = 0;
  uint8_t kind = 0;
  std::string_view payload;
};

std::string tunnel_frame_encode(uint32_t stream_id, TunnelKind kind, std::string_view payload = {});
// None for fewer than 5 bytes. The payload views `bytes`.
std::optional<TunnelFrame> tunnel_frame_decode(std::string_view bytes);

}  // namespace mirvane::core
