// `mirvane skills [list|show|sync|link|unlink]`.
#pragma once

#include <string>
#include <vector>

namespace mirvane::cli {

int run_skills_command(const std::vector<std::string>& args);

}  // namespace mirvane::cli
