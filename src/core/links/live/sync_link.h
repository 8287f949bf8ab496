// A link from this service to another service's sync listener on the same
// machine, found through that service's core.json. It carries the
// `mirvane` client of a device id, so the feed client and the forwarded
// thread operations reach the other service as they would reach a device.
// The connection loop reads core.json again before every attempt (the other
// service may have restarted on a new port and token) and waits 1, 2, 4, 8
// and then 15 s after failures.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace mirvane::core {

// Starts the link of `device` to the service whose app home is `home`.
void sync_link_start(const std::string& device, const std::filesystem::path& home);

// "ssh:a=/path/one;ssh:b=/path/two": (device, home) pairs; entries without
// "=" or with an empty side are skipped.
std::vector<std::pair<std::string, std::filesystem::path>> parse_device_links(std::string_view text);

}  // namespace mirvane::core
