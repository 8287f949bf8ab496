// Authorization codes and device descriptors: "mirvane1." + URL-safe
// Base64 of the compact JSON `InviteBody`. A code carries a one-time secret
// (`ps`); a descriptor is the same text without it. Also the pairing key
// derived from a secret and the verification string both users compare.
//
// Everything here is pure and may run on any thread.
#pragma once

#include "base/codec/codec.h"
#include "base/result.h"
#include "core/model/devices/peer_records.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::core::peer {

// Names the pairing key and its version; both sides must use the same.
inline constexpr std::string_view kPairingLabel = "mirvane-pairing/v1";
inline constexpr std::string_view kCodePrefix = "mirvane1.";

// Trims Unicode white space at both ends, drops control characters
// (U+0000-U+001F, U+007F-U+009F) and keeps at most 100 characters. May give
// an empty text.
std::string clean_device_name(std::string_view text);

// One endpoint as a descriptor carries it: [host, port, kind word]. The kind
// word is free text here.
struct InviteEndpoint {
  std::string host;
  uint16_t port = 0;
  std::string kind;

  bool operator==(const InviteEndpoint&) const = default;
  static bool codec_read(base::codec::Value& v, InviteEndpoint& out, base::codec::Ctx& ctx);
  template <class W>
  static void codec_write(W& w, const InviteEndpoint& e) {
    w.begin_array();
    w.string(e.host);
    w.u64(e.port);
    w.string(e.kind);
    w.end_array();
  }
};

struct InviteBody {
  uint32_t v = 1;
  std::string name;
  std::string pk;
  std::vector<InviteEndpoint> eps;
  std::optional<std::string> dev;
  std::optional<std::string> ps;

  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("InviteBody", required("v", &InviteBody::v),
                  defaulted("name", &InviteBody::name), required("pk", &InviteBody::pk),
                  defaulted("eps", &InviteBody::eps),
                  defaulted("dev", &InviteBody::dev).omit_if_none(),
                  defaulted("ps", &InviteBody::ps).omit_if_none());
  }
};

// Reads the JSON text of one descriptor body (object, or an array of three
// to six values in member order); errors carry the JSON reader's texts.
base::Result<InviteBody> read_invite_body(std::string_view json);

// "mirvane1." + the body as compact JSON in URL-safe unpadded Base64.
std::string invite_text(const InviteBody& body);

// A parsed code or descriptor.
struct Invite {
  std::string public_key;  // canonical text from the key bytes
  std::string name;        // cleaned, never empty
  std::vector<Endpoint> endpoints;  // at most 16
  std::optional<std::string> relay_device_id;
  std::optional<std::string> secret;  // 16 to 64 bytes

  bool operator==(const Invite&) const = default;
};

// Reads a pasted code or a received descriptor. White space anywhere is
// ignored. Fails with a translated user text: not a code of this program,
// a code of the sibling product, a damaged code, or one from a newer
// version. Unusable endpoints, relay ids and secrets are dropped silently.
base::Result<Invite> parse_authorization_code(std::string_view text);

// HKDF-SHA256 (no salt) of the secret with the pairing label as info: the
// pre-shared key of the pairing handshake.
std::array<uint8_t, 32> peer_pairing_key(std::string_view secret);

// "ABCD-EFGH": the same for both devices whatever the argument order.
std::string pairing_check_code(std::string_view key_a, std::string_view key_b);

}  // namespace mirvane::core::peer
