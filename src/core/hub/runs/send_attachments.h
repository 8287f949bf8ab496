// Making a message's attachments available on the device that runs a
// thread: each attachment held elsewhere is read there (the agent daemon's
// `fs.read`) or here, and written on the target (this device's images
// folder, or the target's `files.put`). The paths valid on the target come
// back in order, or the first error's text; nothing is undone.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mirvane::core {

// 25 MiB per file; a file of exactly this size passes.
inline constexpr std::uint64_t kAttachmentMaxBytes = 26'214'400;

// One method call on a device's service ("zorbel" or "mirvane").
using AttachmentCall = std::function<boost::asio::awaitable<base::Result<base::codec::Value>>(
    const std::string& device, std::string_view service, std::string method,
    base::codec::Value params)>;

using AttachmentPaths = std::variant<std::vector<std::filesystem::path>, std::string>;

// Runs on the agent runtime. `target`: none for this device.
boost::asio::awaitable<AttachmentPaths> send_attachments_to_device(
    AttachmentCall call, std::optional<std::string> target,
    std::vector<std::filesystem::path> attachments,
    std::map<std::filesystem::path, std::string> machines);

// send_attachments_to_device run on the agent runtime, awaited from any
// executor (a hub's cell, a cloud turn's task); "the agent runtime stopped"
// when the runtime drops the job.
boost::asio::awaitable<AttachmentPaths> bring_attachments_to_device(
    AttachmentCall call, std::optional<std::string> target,
    std::vector<std::filesystem::path> attachments,
    std::map<std::filesystem::path, std::string> machines);

// Puts one attachment on a plain SSH server (`device` "ssh:<id>", running
// no service of this program) and gives its path there. `local_path` names
// the file when the content came from this computer; other content is
// streamed from a private temporary copy, removed afterwards.
boost::asio::awaitable<base::Result<std::string>> ssh_put_file(
    std::string device, std::string name, std::string bytes,
    std::optional<std::filesystem::path> local_path);

// The real calls, through the devices' service clients.
AttachmentCall attachment_call_default();

}  // namespace mirvane::core
