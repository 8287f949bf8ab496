// `mirvane update`: installs the latest server release, through the running
// service of this app home when there is one, else in this process.
#pragma once

#include <string>
#include <vector>

namespace mirvane::cli {

// `args` start at the word "update". Returns the exit code.
int run_update_command(const std::vector<std::string>& args);

}  // namespace mirvane::cli
