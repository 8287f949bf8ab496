// The devices this service follows over a link to their sync listener (two
// services on one machine): for each, the link is started; a device whose
// SSH server entry says it runs the service is followed by the feed
// client; an SSH server still without the `core` flag is asked for its
// `workspaces.list`, and when it answers, this device's legacy data for it
// is moved there (`SshImport`).
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace mirvane::core {

void linked_devices_start(const std::vector<std::pair<std::string, std::filesystem::path>>& links);

}  // namespace mirvane::core
