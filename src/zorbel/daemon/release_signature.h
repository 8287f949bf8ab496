// The release signature check shared by every install of downloaded code:
// an Ed25519 signature by the configured release key over the exact bytes of
// a signed file. The SHA-256 digests those files name are in digest.h.
#pragma once

#include "base/result.h"
#include "zorbel/digest.h"

#include <string>
#include <string_view>

namespace zorbel {

// Verifies `signature_b64` (Base64 of a 64-byte Ed25519 signature) over the
// exact `bytes` with `public_key_b64` (Base64 of the 32-byte key).
mirvane::base::Status release_signature_verify(std::string_view bytes,
                                               std::string_view signature_b64,
                                               std::string_view public_key_b64);

// The refusal of an install when no release signing key is configured.
mirvane::base::Error release_key_missing();

}  // namespace zorbel
