// Writing the file another device sent for `fetch`.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/links/fs_ops/fs_ops.h"

#include <filesystem>

namespace mirvane::core {

// Decodes the reply's `content_base64` and writes it to `local` in one step
// (creating its folders), never leaving a cut or emptied file: a reply
// without that member, or with bad Base64, is "the device sent a broken
// file" and writes nothing. `local` is judged for `caller` as `fs.write`
// judges a path (a thread writes only within its folders, nobody but the
// user onto the credential files). Returns the byte count. Blocking.
base::Result<uint64_t> write_fetched_file(const base::codec::Value& reply,
                                          const std::filesystem::path& local,
                                          const FsCaller& caller = FsCaller::user);

}  // namespace mirvane::core
