// The cipher of files on the WeChat CDN: AES in ECB mode with PKCS#7 padding,
// a key per file.
#pragma once

#include "base/result.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace jovix::ilink {

// The encrypted size of `n` bytes: (n / 16 + 1) * 16.
size_t padded_size(size_t n);

// Encrypts under a 16-, 24- or 32-byte key; the result is padded_size bytes.
mirvane::base::Result<std::string> encrypt_ecb(std::string_view plain, std::string_view key);

// Decrypts under a 16-, 24- or 32-byte key. The ciphertext must be a whole
// number of blocks. A last byte p of 1..16 removes p bytes (their values are
// not checked); any other last byte keeps everything.
mirvane::base::Result<std::string> decrypt_ecb(std::string_view cipher, std::string_view key);

// The key of an incoming file from its `aes_key`: base64 of the key's hex
// text (what this gateway writes) or base64 of the 16 raw key bytes.
mirvane::base::Result<std::string> media_key(std::string_view aes_key);

// Decodes hex text (either case, even length).
mirvane::base::Result<std::string> hex_decode(std::string_view hex);

}  // namespace jovix::ilink
