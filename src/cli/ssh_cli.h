// `mirvane ssh [list|ls|add|save|test|remove|rm|delete|share]` and
// `mirvane device [state|list|rename|revoke|unpair|measure|invite]`: the SSH
// servers and paired devices of this machine's service.
#pragma once

#include <string>
#include <vector>

namespace mirvane::cli {

// `args` starts with the command word ("ssh" or "device"). The exit status.
int run_ssh_command(const std::vector<std::string>& args);

// The usage of `ssh` and `device`, "usage:" and a line per form.
std::string ssh_usage_text();

}  // namespace mirvane::cli
