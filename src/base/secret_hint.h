// How a settings page shows a stored secret without showing it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mirvane::base {

// The first `lead` and the last four characters of `secret` around "…", or
// eight bullets when it has no more than `lead` + 4 characters. A byte that
// is not valid UTF-8 counts as one character.
std::string secret_hint(std::string_view secret, std::size_t lead);

}  // namespace mirvane::base
