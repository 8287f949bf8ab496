// The applications computer use never operates: a built-in list of
// terminals, script tools, code editors, password managers, system settings
// and our own applications, the brand's extra patterns, and the user's
// `computer` lists of config.json. Patterns ending in "*" match a prefix;
// ASCII letters compare without regard to case.
#pragma once

#include "zorbel/config.h"

#include <string_view>

namespace zorbel {

bool app_pattern_matches(std::string_view pattern, std::string_view bundle_id);

// The brand's patterns refuse first and cannot be lifted; a match in
// `allowed_blocked_apps` lifts the built-in list, leaving only the user's
// `blocked_apps`.
bool computer_app_blocked(const Config& config, std::string_view bundle_id);

}  // namespace zorbel
