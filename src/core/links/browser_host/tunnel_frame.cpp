/*
 * Packs a stream id, kind and payload into one byte string and splits it again, checking only the
 * length, so an unknown kind value reaches the caller.
 */
#include "core/links/browser_host/tunnel_frame.h"

namespace mirvane::core {

std::string tunnel_frame_encode(uint32_t stream_id, TunnelKind kind, std::string_view payload) {
  std::string out;
  out.reserve(5 + payload.size());
  out.push_back(static_cast<char>((stream_id >> 24) & 0xff));
  out.push_back(static_cast<char>((stream_id >> 16) & 0xff));
  out.push_back(static_cast<char>((stream_id >> 8) & 0xff));
  out.push_back(static_cast<char>(stream_id & 0xff));
  out.push_back(static_cast<char>(kind));
  out.append(payload);
  return out;
}

std::optional<TunnelFrame> tunnel_frame_decode(std::string_view bytes) {
  if (bytes.size() < 5) return std::nullopt;
  // Going through unsigned char stops sign extension: where char is signed, a byte 0xFF would
  // otherwise widen to 0xFFFFFFFF and overwrite the higher bytes of the id.
  auto b = [&](std::size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])); };
  TunnelFrame f;
  f.stream_id = (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
  f.kind = static_cast<uint8_t>(b(4));
  f.payload = bytes.substr(5);
  return f;
}

}  // namespace mirvane::core
