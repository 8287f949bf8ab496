// The gateway's toolbox for everything random, hashed, signed or sealed:
// prefixed identifiers, API keys and their stored hash, webhook signatures,
// and the Box that seals the secrets kept in the database.
//
// Every function is safe to call from any thread at once. A failure of the
// system's random source is fatal: the process stops with a "secret: "
// message naming the source's error.
#pragma once

#include "base/result.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace jovix::secret {

namespace base = mirvane::base;

// 2n lower-case hex digits of n bytes from the system's random source.
std::string random_hex(size_t n);

// `prefix` followed by 24 lower-case hex digits (12 random bytes). The
// prefixes in use: "acc_", "app_", "evt_", "key_", "lnk_", "login_", "med_",
// "sse_", "usr_".
std::string id(std::string_view prefix);

// A fresh plain API key: "jovix_" and 48 hex digits (54 characters). Only
// its hash is ever stored.
std::string new_api_key();

// A fresh webhook signing secret: a fixed six-character prefix and 48 hex
// digits (54 characters). Receivers use the whole text as the HMAC key.
std::string new_webhook_secret();
inline constexpr std::string_view kWebhookSecretPrefix = "whsec_";

// Lower-case hex SHA-256 of the text's bytes: the stored form of an API key.
std::string hash_key(std::string_view text);

// The webhook signature header "t=<t>,v1=<hex HMAC-SHA256>" whose message is
// the decimal t, a full stop and the body exactly as sent.
std::string sign(std::string_view secret, int64_t t, std::string_view body);

// Seals and opens the secrets the database holds with AES-256-GCM under the
// SHA-256 of the configured key text. Without a key values pass through in
// plain text. Read-only after make: share one Box between all threads.
class Box {
 public:
  // An empty key makes a box without cipher.
  static base::Result<Box> make(std::string_view key);

  Box() = default;
  bool encrypted() const { return key_ != nullptr; }

  // "enc:v1:" + base64(nonce | ciphertext | tag), a fresh nonce every call;
  // the empty text and every text of a box without cipher come back as given.
  std::string seal(std::string_view plain) const;

  // The plain form of a stored value. A value without the "enc:v1:" prefix
  // is returned unchanged (stored before a key was configured).
  base::Result<std::string> open(std::string_view text) const;

 private:
  std::shared_ptr<const std::string> key_;  // 32 bytes, or none
};

}  // namespace jovix::secret
