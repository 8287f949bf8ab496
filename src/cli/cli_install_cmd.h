// `mirvane cli [status|install|uninstall] [--json]`.
#pragma once

#include <string>
#include <vector>

namespace mirvane::cli {

int run_cli_install(const std::vector<std::string>& args);

// The usage of `cli`, "usage:" and a line per form.
std::string cli_install_usage_text();

}  // namespace mirvane::cli
