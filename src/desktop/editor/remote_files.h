// Reading and saving the editor's files on another device of the user: the
// size asked of that device's service ("fs.stat"), the bytes read and
// written by its agent service ("fs.read", "fs.write"). Blocking calls: run
// them on the blocking pool.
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

// The size of an existing file in a reply of "fs.stat"; none when the
// reply names no file that is there or gives no size.
std::optional<uint64_t> size_of_stat_reply(const base::codec::Value& reply);

// The file's content from the reply of "fs.read": its "content_base64"
// (a string, else empty), strictly decoded, checked against the limit and
// through file_text_from_bytes.
FileContent content_of_read_reply(const base::codec::Value& reply);

// Asks the device's service for the size (`service`, "fs.stat"), then
// reads the file through the agent service (`agent`, "fs.read") when it is
// not over the limit. A file that is not there is left to the read to
// report in its own words.
FileContent read_remote_file(const DeviceCall& service, const DeviceCall& agent, const std::string& device,
                             const std::filesystem::path& path);

// Writes `bytes` as the file's whole content with "fs.write"; none on
// success, else the call's error text.
std::optional<std::string> write_remote_file(const DeviceCall& call, const std::string& device,
                                             const std::filesystem::path& path, std::string_view bytes);

}  // namespace mirvane::desktop
