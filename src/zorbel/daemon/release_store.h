// The release store of the daemon's self-update: where it is, which asset
// of this platform to take, how version texts are read and ordered, and the
// detached restart of a daemon that has replaced its own executable.
#pragma once

#include "base/result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zorbel {

// ZORBEL_RELEASES_BASE when set and not empty, else the brand's
// releases_base, trailing "/" removed; else "<display name> is updated with
// the app it came with, not on its own".
mirvane::base::Result<std::string> releases_base_url();

// "linux-x86_64" for this build (other platforms: "no <display name>
// release for <os>/<arch>").
mirvane::base::Result<std::string> release_platform_tag();

// "no latest release (HTTP <code> <reason>)".
mirvane::base::Error latest_release_http_error(unsigned status);

// The standard reason phrase, or "<unknown status code>".
std::string http_reason_phrase(unsigned status);

// Leading dot-separated unsigned numbers ("+" allowed) up to the first part
// that is not one.
std::vector<uint64_t> version_parse(std::string_view text);

// Whether version text `a` is newer than `b` (a strict prefix is older).
bool version_is_newer(std::string_view a, std::string_view b);

// Starts, detached, "/bin/sh -c 'sleep 5; exec "$0" daemon' <exe>" with its
// output appended to daemon.log in the daemon home.
mirvane::base::Status daemon_restart_detached();

}  // namespace zorbel
