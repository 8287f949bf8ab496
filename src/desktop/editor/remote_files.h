// Reading and saving the editor's files on another device of the user,
// through that device's agent service ("exec" for the size probe, "fs.read"
// and "fs.write"). Blocking calls: run them on the blocking pool.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "desktop/editor/file_content.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::desktop {

// One call of a method of a device's agent service: its JSON result or the
// failure's text. Blocks until the reply.
using DeviceCall =
    std::function<base::Result<base::codec::Value>(const std::string& device, std::string method,
                                                   base::codec::Value params)>;

// core::device_zorbel_call.
DeviceCall device_zorbel_caller();

// The size "wc -c" printed: its first word as an unsigned decimal number
// (one leading "+" allowed); none when there is no such word or it does not
// fit 64 bits.
std::optional<uint64_t> probe_size_of(std::string_view wc_output);

// The file's content from the reply of "fs.read": its "content_base64"
// (a string, else empty), strictly decoded, checked against the limit and
// through file_text_from_bytes.
FileContent content_of_read_reply(const base::codec::Value& reply);

// Probes the size ("wc -c -- <path>" in the file's folder), then reads the
// file when the probe does not show it over the limit.
FileContent read_remote_file(const DeviceCall& call, const std::string& device,
                             const std::filesystem::path& path);

// Writes `bytes` as the file's whole content with "fs.write"; none on
// success, else the call's error text.
std::optional<std::string> write_remote_file(const DeviceCall& call, const std::string& device,
                                             const std::filesystem::path& path, std::string_view bytes);

}  // namespace mirvane::desktop
