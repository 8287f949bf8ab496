// The texts of a command-line sign-in: its random state, the account
// site's sign-in address, and what a user pastes back from the browser (the
// redirected address or the code alone).
#pragma once

#include "base/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core::remote {

// 64 lowercase hexadecimal digits: two random version-4 UUIDs joined.
std::string new_sign_in_state();

// "<site>/connect/mirvane" with `callback`, `state` and `device` appended
// to its query, form-encoded; a site address that does not parse is the
// error.
base::Result<std::string> sign_in_address(std::string_view site, uint16_t callback_port,
                                          std::string_view state, std::string_view device);

// The code of a pasted line; none when nothing is left after trimming; an
// error text for a line that is not usable (a URL of another sign-in
// included: its state must be this session's).
base::Result<std::optional<std::string>> parse_pasted_sign_in(std::string_view line,
                                                              std::string_view state);

}  // namespace mirvane::core::remote
