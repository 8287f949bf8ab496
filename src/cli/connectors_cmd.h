// `mirvane connectors [list|connect|wait|access|search|describe|call]`.
#pragma once

#include "base/codec/value.h"

#include <string>
#include <vector>

namespace mirvane::cli {

int run_connectors_command(const std::vector<std::string>& args);

// The two-part overview of a `connectors.list` answer.
std::string connectors_overview_text(const base::codec::Value& answer);

// The usage of `connectors`, "usage:" and a line per form.
std::string connectors_usage_text();

}  // namespace mirvane::cli
