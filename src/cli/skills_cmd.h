// `mirvane skills [list|show|sync|link|unlink]`.
#pragma once

#include <string>
#include <vector>

namespace mirvane::cli {

int run_skills_command(const std::vector<std::string>& args);

// The usage of `skills`, "usage:" and a line per form.
std::string skills_usage_text();

}  // namespace mirvane::cli
