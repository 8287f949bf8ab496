// This device's long-term X25519 key pair (`wumbra-identity.json`) and the
// public-key text ("wumbrapk1." + 43 URL-safe Base64 characters) under
// which devices know each other.
//
// The private key never appears in a log line or an error text.
#pragma once

#include "base/result.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core::peer {

using PeerKey = std::array<uint8_t, 32>;

inline constexpr std::string_view kPeerKeyPrefix = "wumbrapk1.";

struct Identity {
  std::string public_key;   // public-key text
  std::string private_key;  // 43 URL-safe Base64 characters, no prefix

  bool operator==(const Identity&) const = default;
};

// The 32 key bytes of a public-key text; surrounding Unicode white space is
// ignored. Fails with "a public key starts with 'wumbrapk1.'" or "not a
// valid public key".
base::Result<PeerKey> parse_peer_public_key(std::string_view text);
std::string format_peer_public_key(const PeerKey& key);

// X25519 of the (clamped) private key and the base point.
std::optional<PeerKey> x25519_public_key(const PeerKey& private_key);

// What an identity file's text holds: none when it cannot be used; else the
// identity with the public half derived from the private one, and whether
// the stored public half differed from that.
struct IdentityText {
  Identity identity;
  bool public_half_differs = false;
};
std::optional<IdentityText> parse_identity_text(std::string_view text);
// The file's indented JSON text.
std::string identity_file_text(const Identity& identity);

// Reads the identity file `file`, or makes a new key pair there.
// - A usable file (both members strings, the private key 32 bytes of
//   canonical Base64) is used as it stands when its public key is the one the
//   private key gives; otherwise the public key is rewritten once from the
//   private one, with one "mirvane: " line.
// - An unusable file is moved aside ("<file>.bad-<unix seconds>") before a
//   new key pair replaces it, with one "mirvane: " line.
// - Creation runs under the lock file "<file>.lock" and reads the file again
//   once the lock is held, so processes starting together end with one key.
// - The file is written 0600 and atomically; a failed save is reported with
//   "mirvane: cannot save the device identity: " and the key is used anyway.
// Never fails. Safe to call from several threads or processes at once.
Identity load_or_create_identity_at(const std::filesystem::path& file);

// The process's identity from the app home's `wumbra-identity.json`: the
// first call loads or creates it, every later call from any thread gets the
// same record.
const Identity& load_or_create_identity();

// The 32 private-key bytes of an identity this process loaded or made.
PeerKey identity_private_key(const Identity& identity);

}  // namespace mirvane::core::peer
