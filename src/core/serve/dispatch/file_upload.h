// `files.put` (and `ssh.asset`, the same thing for a legacy move): another
// device hands this one a file, {name, data (standard Base64)}, and learns
// where it was stored: {path}. Files land in a fresh folder under the app
// home's images folder (`ssh.asset`: in "imported", a folder named by the
// SHA-256 of the bytes), named by the given name's last component; a name
// never chooses a folder. At most 26,214,400 bytes.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace mirvane::core {

inline constexpr std::uint64_t kUploadMaxBytes = 26214400;

bool is_file_upload_method(std::string_view method);

// Blocking: call on the blocking pool.
base::Result<base::codec::Value> store_uploaded_file(const base::codec::Value& params,
                                                     bool content_addressed);

// The part of `name` after its last "/", "\\" or ":", trimmed; "file" when
// that leaves nothing, "." or "..".
std::string uploaded_file_name(std::string_view name);

}  // namespace mirvane::core
