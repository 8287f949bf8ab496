// `mirvane service install|uninstall|status|stop` and the hidden
// subcommands `probe`, `enroll`, `enroll-ssh`, `remove-owned`,
// `prepare-update` and `apply-update`.
#pragma once

#include "base/result.h"

#include <filesystem>
#include <string>
#include <vector>

namespace mirvane::core {

// `args` start after the word `service`. Exit codes: 0, 1 (failure, one
// line on standard error), 2 (usage), 10 (`prepare-update` stopped a
// service).
int service_command(const std::vector<std::string>& args);

// Stops the running service of this app home.
base::Status service_stop_running();
// The first steps of `install`: the login task running `exe`, started when
// no service answers.
base::Status install_login_task(const std::filesystem::path& exe);

}  // namespace mirvane::core
