/*
 * Converts the device records between their in-memory and JSON forms, and turns an elapsed time
 * into the round trip they store.
 */
#include "core/model/devices/peer_records.h"

namespace mirvane::core::peer {

std::string_view net_kind_word(NetKind kind) {
  return codec_enum_names(kind)[static_cast<size_t>(kind)];
}

bool DirectStatus::codec_read(base::codec::Value& v, DirectStatus& out, base::codec::Ctx& ctx) {
  Fields f;
  // Reading into a local first leaves `out` untouched when the read fails.
  if (!base::codec::read_fields(v, f, ctx)) return false;
  out.rtt_ms = f.rtt_ms;
  out.endpoint = std::move(f.endpoint);
  out.note = std::move(f.note);
  out.share = f.share;
  out.measured_at = std::chrono::steady_clock::now();
  return true;
}

uint32_t direct_rtt_ms(std::chrono::steady_clock::duration elapsed) {
  if (elapsed < std::chrono::steady_clock::duration::zero())
    elapsed = std::chrono::steady_clock::duration::zero();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed - secs);
  // 4294967 s and 296 ms sum to 4294967296, which wraps to 0 and so returns 1.
  uint32_t v = static_cast<uint32_t>(static_cast<uint64_t>(secs.count()) * 1000u) +
               static_cast<uint32_t>(ms.count());
  return v == 0 ? 1 : v;
}

base::Result<std::string> peers_file_text(const PeersFile& file) {
  PeersFile copy = file;
  // With no secret in the copy, omit_if_none leaves the key out; the caller's record keeps its
  // own.
  copy.pair_secret.reset();
  return base::codec::to_json(copy, base::codec::Style::indented);
}

}  // namespace mirvane::core::peer
