// Sealing of secrets at rest: AES-256-GCM under a 256-bit key that the
// platform's secret store keeps (Secret Service, else a 0600 key file in the
// app home). A sealed text is "mvs1:" followed by the Base64 of the random
// 96-bit nonce, the ciphertext and the 128-bit tag; it never begins with
// "{", so it is told apart from a plain JSON object by its first character.
#pragma once

#include "base/result.h"

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace mirvane::core {

using SealingKey = std::array<unsigned char, 32>;

inline constexpr std::string_view kSealedPrefix = "mvs1:";

// The error when the key lives in the Secret Service and this process
// cannot reach it (no session bus, a lookup that fails or finds nothing).
inline constexpr std::string_view kKeyServiceUnreachable =
    "the key that seals integration secrets is held by the Secret Service, which cannot be "
    "reached now";

// The key of the app home `home`.
//
// Where the key lives is recorded beside it (the file
// "integrations.key.location": "secret-service" or "file"), and once
// recorded only that store is asked: a key held by the Secret Service is
// never looked for in, or replaced by, a key file, so the program never
// holds two keys. When the recorded store cannot give the key the call
// fails (kKeyServiceUnreachable for the Secret Service) and nothing is made.
//
// With `create`, a missing key is made at random and stored first (under a
// lock file, so two processes cannot make two keys), and its store
// recorded; without, a missing key is an error. `sealed_values_exist` tells
// that secrets sealed under an earlier key are stored: when no store is
// recorded (a key made before stores were recorded) that key may sit in a
// Secret Service this process cannot see, so a missing key is then an error
// even with `create`.
base::Result<SealingKey> db_sealing_key(const std::filesystem::path& home, bool create,
                                        bool sealed_values_exist = false);

base::Result<std::string> seal_text(std::string_view plain, const SealingKey& key);
// Fails when the text is not a sealed text of this form or was altered.
base::Result<std::string> unseal_text(std::string_view sealed, const SealingKey& key);

}  // namespace mirvane::core
