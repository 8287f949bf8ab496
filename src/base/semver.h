// Semantic Versioning 2.0.0 versions: parsing and precedence.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::base {

struct SemVer {
  uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;
  std::vector<std::string> build;
};

// MAJOR.MINOR.PATCH[-PRE][+BUILD], exactly as the standard writes it (no
// leading zeros in numbers and numeric pre-release identifiers, no empty
// identifiers); none for anything else.
std::optional<SemVer> semver_parse(std::string_view text);

// Negative, zero or positive. Precedence by the standard (a version without
// pre-release ranks above one with it), then build metadata as a final
// tie-break: none ranks below any; identifiers compare in turn, all-digit
// ones by value and below alphanumeric ones, alphanumeric ones in ASCII
// order; with all equal the longer list ranks higher.
int semver_compare(const SemVer& a, const SemVer& b);

}  // namespace mirvane::base
