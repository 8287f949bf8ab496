// The server release index of the update store (`releases/server/latest.txt`)
// and the version order of server releases.
//
// The index is a line file: "version <v>" names the release, and
// "<platform> <url> <sha256>" the package of one platform. Its bytes are
// signed (`latest.txt.sig`, verified by the caller before a package is
// downloaded); the package's digest then covers the package.
#pragma once

#include "base/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::core {

// This build's line in the index.
inline constexpr std::string_view kServerPlatformKey = "linux-x86_64";

struct ServerRelease {
  std::string version;
  // Always begins with the store's base followed by "/".
  std::string url;
  // 64 hexadecimal digits of either case.
  std::string sha256;
};

// The release for `platform_key`; none when the index has no version line or
// no line for the platform. Errors: "refusing update package outside CDN
// (<url>)" when the package is not under `base` + "/", then "invalid update
// checksum in release index".
base::Result<std::optional<ServerRelease>> parse_release_index(std::string_view text,
                                                               std::string_view platform_key,
                                                               std::string_view base);

// True when `candidate` is newer than `current`: by Semantic Versioning (with
// build metadata as a final tie-break) when both are such versions after
// trimming and removing leading "v"s, else by their numeric parts.
bool server_version_is_newer(std::string_view candidate, std::string_view current);

// True when the numeric parts of `candidate` (trimmed, leading "v"s
// removed) are greater than those of `current` at the first position where
// they differ, a missing position counting as 0; false when the candidate
// has none. "0.1.44-beta.3" equals "0.1.44".
bool version_is_newer(std::string_view candidate, std::string_view current);

// The leading pieces (split at ".", "-" and "+") that are decimal numbers
// fitting 64 bits, up to the first that is not: "1.2.3-beta" gives 1, 2, 3.
std::vector<uint64_t> numeric_version_parts(std::string_view text);

// The second word of the first line whose first word is "version" and that
// has a second word; the display version of an index read without checks.
std::optional<std::string> parse_release_version(std::string_view text);

}  // namespace mirvane::core
