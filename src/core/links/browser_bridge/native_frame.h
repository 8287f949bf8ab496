// The extension's native-messaging frames as the host reads them, without
// the I/O: a 4-byte little-endian length of 1 to 32 MiB, then that many
// bytes of JSON, which go on to the bridge as one compact line.
#pragma once

#include "base/result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace mirvane::core {

inline constexpr uint32_t kExtensionFrameMax = 32 * 1024 * 1024;

// The length a frame's 4-byte prefix announces; "native messaging frame
// length out of bounds: {n}" for 0 or past the maximum.
base::Result<uint32_t> native_frame_length(const char (&prefix)[4]);

// A frame's body as the bridge line it becomes (ending in a line feed);
// "invalid JSON from extension" with the parser's error as its cause.
base::Result<std::string> extension_frame_line(std::string_view body);

}  // namespace mirvane::core
