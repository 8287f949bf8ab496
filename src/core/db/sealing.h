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

// The key of the app home `home`. With `create`, a missing key is made at
// random and stored first (under a lock file, so two processes cannot make
// two keys); without, a missing key is an error.
base::Result<SealingKey> db_sealing_key(const std::filesystem::path& home, bool create);

base::Result<std::string> seal_text(std::string_view plain, const SealingKey& key);
// Fails when the text is not a sealed text of this form or was altered.
base::Result<std::string> unseal_text(std::string_view sealed, const SealingKey& key);

}  // namespace mirvane::core
