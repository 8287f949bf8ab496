// The records of paired devices as they are stored and sent: the address
// kind, one address of a device, one stored device, the whole paired-devices
// file, and the outcome of the last direct attempt on a device. One JSON form
// each, wherever they appear (the paired-devices file, device-list entries,
// tickets).
#pragma once

#include "base/codec/codec.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::core::peer {

inline constexpr char kU16[] = "u16";
using U16Kind = base::codec::UnsignedKind<uint16_t, kU16>;

// How an address was found. Read from the exact lower-case word (or the
// one-member object form); written as the word.
enum class NetKind : uint8_t { lan, tailscale, custom };
constexpr std::array<std::string_view, 3> codec_enum_names(NetKind) {
  return {"lan", "tailscale", "custom"};
}
std::string_view net_kind_word(NetKind kind);

struct Endpoint {
  std::string host;
  uint16_t port = 0;
  NetKind kind = NetKind::custom;

  bool operator==(const Endpoint&) const = default;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("Endpoint", required("host", &Endpoint::host),
                  required<U16Kind>("port", &Endpoint::port), required("kind", &Endpoint::kind));
  }
};

struct Peer {
  std::string public_key;
  std::string name;
  std::vector<Endpoint> endpoints;
  std::optional<std::string> relay_device_id;
  uint64_t added_at = 0;
  bool pending = false;
  std::optional<std::string> alias;

  bool operator==(const Peer&) const = default;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("Peer", required("publicKey", &Peer::public_key), required("name", &Peer::name),
                  defaulted("endpoints", &Peer::endpoints),
                  defaulted("wumbraDeviceId", &Peer::relay_device_id),
                  defaulted("addedAt", &Peer::added_at),
                  defaulted("pending", &Peer::pending).omit_if_false(),
                  defaulted("alias", &Peer::alias).omit_if_none());
  }
};

// The root of the paired-devices file. `share`: true account devices may
// use this device, false they may not, none not decided yet.
struct PeersFile {
  std::vector<Peer> peers;
  bool strict = false;
  // Read and kept, never written: the first save drops it.
  std::optional<std::string> pair_secret;
  std::map<std::string, std::string> aliases;
  std::optional<std::string> device_name;
  std::optional<bool> share;
  // A set: no name twice (the loader drops repeats).
  std::vector<std::string> servers;

  bool operator==(const PeersFile&) const = default;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("PeersFile", defaulted("peers", &PeersFile::peers),
                  defaulted("strict", &PeersFile::strict),
                  optional("pairSecret", &PeersFile::pair_secret).omit_if_none(),
                  defaulted("aliases", &PeersFile::aliases),
                  optional("deviceName", &PeersFile::device_name),
                  optional("share", &PeersFile::share), defaulted("servers", &PeersFile::servers));
  }
};

// The last direct-link result of one device. A record with `rtt_ms` is a
// success. `measured_at` lives only in memory; a record read from JSON gets
// the moment it was read.
struct DirectStatus {
  std::optional<uint32_t> rtt_ms;
  std::optional<Endpoint> endpoint;
  std::optional<std::string> note;
  bool share = false;
  std::chrono::steady_clock::time_point measured_at{};

  static bool codec_read(base::codec::Value& v, DirectStatus& out, base::codec::Ctx& ctx);
  template <class W>
  static void codec_write(W& w, const DirectStatus& s) {
    w.begin_object();
    base::codec::write_fields(w, Fields::of(s));
    w.end_object();
  }

  // The four written members, in their order.
  struct Fields {
    std::optional<uint32_t> rtt_ms;
    std::optional<Endpoint> endpoint;
    std::optional<std::string> note;
    bool share = false;
    static Fields of(const DirectStatus& s) { return {s.rtt_ms, s.endpoint, s.note, s.share}; }
    static constexpr auto codec_layout() {
      using namespace base::codec;
      return record("DirectStatus", optional("rtt_ms", &Fields::rtt_ms),
                    optional("endpoint", &Fields::endpoint), optional("note", &Fields::note),
                    required("share", &Fields::share));
    }
  };
};

// The round trip of a successful direct attempt as every writer stores it:
// whole seconds x 1000 plus the whole milliseconds of the fraction, in
// 32-bit arithmetic; 0 becomes 1, so a stored value is never 0.
uint32_t direct_rtt_ms(std::chrono::steady_clock::duration elapsed);

// The whole paired-devices file as indented text, without the pair secret.
base::Result<std::string> peers_file_text(const PeersFile& file);

}  // namespace mirvane::core::peer
