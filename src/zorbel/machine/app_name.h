// The app name a caller may give a session or a command: the name of the
// app on whose behalf it acts, shown to the person.
#pragma once

#include "base/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace zorbel {

// Cleans an app name: none for an empty name or "zorbel" (any ASCII case),
// else the trimmed name; fails for one of more than 48 characters, or one
// that starts with "." or holds "/", ":" or a control character.
mirvane::base::Result<std::optional<std::string>> validate_app_name(std::string_view name);

}  // namespace zorbel
