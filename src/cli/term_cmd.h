// `mirvane term ...`: the persistent terminals of a device.
#pragma once

#include "base/result.h"

#include <optional>
#include <string>
#include <vector>

namespace mirvane::cli {

base::Status term_cli_main(const std::vector<std::string>& args);

// The explicit pane id when given (even empty), else MIRVANE_PANE_ID
// trimmed; nothing when that is absent, not UTF-8 or blank.
std::optional<std::string> pane_id_or_env(const std::optional<std::string>& explicit_id);

// The usage of `term`, "usage:" and a line per form.
std::string term_usage_text();

}  // namespace mirvane::cli
