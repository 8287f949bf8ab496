// ASCII-only case handling, for names and markers that are compared
// without regard to case but must not depend on the locale.
#pragma once

#include <string>
#include <string_view>

namespace mirvane::base {

// A copy of `s` with A-Z turned into a-z; every other byte unchanged.
std::string ascii_lower(std::string_view s);

// True when `a` and `b` are equal once A-Z and a-z are taken as the same.
bool eq_ignore_ascii_case(std::string_view a, std::string_view b);

}  // namespace mirvane::base
