// The files a bot's reply on another device names that its turn wrote.
// Nothing here reads that device: its files' modification times come from
// a look-up that answers at once from what is known (and asks the device
// in the background for the rest), so the scan runs on the UI thread.
#pragma once

#include "desktop/bots/reply_files.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {

// The known modification times of `paths` on the conversation's device, in
// order; absent while unknown or not a regular file.
using DeviceFileTimes = std::function<std::vector<std::optional<uint64_t>>(const std::vector<std::string>& paths)>;

// The image and document references of `bubbles` (their Markdown links and
// images, relative ones under `folder`) that belong to the turn: a file in
// a thread's files folder always, another when its time on the device lies
// in `window`. Paths already in `images` or `documents` are left out;
// documents are added to `documents`, the images are returned, in the
// order the bubbles name them, each once (paths compared by components).
std::vector<std::filesystem::path> scan_remote_reply(const std::vector<std::string>& bubbles,
                                                     const std::optional<std::filesystem::path>& folder,
                                                     const ReplyWindow& window,
                                                     const std::vector<std::filesystem::path>& images,
                                                     std::vector<std::filesystem::path>& documents,
                                                     const DeviceFileTimes& times);

}  // namespace mirvane::desktop
