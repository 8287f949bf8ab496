// `fs.read`: one file of this machine, either as a window of whole UTF-8
// lines (encoding "utf8", at most 64 KiB of text, with the line to ask for
// next) or whole as Base64 (no encoding, or "base64"; at most 100 MB, or
// only the first `max_bytes` bytes when the caller gives that bound).
// It never writes and takes no lock.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "zorbel/agents/tool_path.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorbel {

inline constexpr uint64_t kFileSizeLimit = 104'857'600;  // "100 MB"
inline constexpr size_t kTextOutputLimit = 65'536;       // "64 KiB"
inline constexpr uint64_t kDefaultLineLimit = 2000;
inline constexpr uint64_t kLargestLineLimit = 10000;

// The handler. `params` is the request's raw params value; the reply is
// {content, size, offset, lines, next_offset, truncated} in utf8 mode and
// {content_base64, size} in Base64 mode ({content_base64, size, truncated}
// with `max_bytes`). With a guard (hub callers) the file
// actually opened is checked again (see HubFileGuard). Runs on the pool for
// blocking work.
boost::asio::awaitable<mirvane::base::Result<mirvane::base::codec::Value>> fs_read(
    mirvane::base::codec::Value params, std::optional<HubFileGuard> guard = std::nullopt);

// The same, on the calling thread.
mirvane::base::Result<mirvane::base::codec::Value> fs_read_blocking(
    const mirvane::base::codec::Value& params, const HubFileGuard* guard = nullptr);

// Describes the first bad UTF-8 sequence of `bytes` ("invalid utf-8 sequence
// of 1 bytes from index 3", "incomplete utf-8 byte sequence from index 7"),
// or nullopt when the bytes are valid UTF-8.
std::optional<std::string> utf8_error_description(std::string_view bytes);

}  // namespace zorbel
