// `mirvane cli [status|install|uninstall] [--json]`.
#pragma once

#include <string>
#include <vector>

namespace mirvane::cli {

int run_cli_install(const std::vector<std::string>& args);

}  // namespace mirvane::cli
