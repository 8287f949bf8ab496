// `jovix admin create EMAIL [--password-stdin]`: creates a console
// administrator, or resets an existing user's password and makes it one.
#pragma once

#include "base/result.h"
#include "jovix/internal/config/config.h"

#include <cstdio>
#include <string>
#include <vector>

namespace jovix::cmd {

// Writes its result to `out`; the password comes from `in` (with
// --password-stdin) or from the terminal.
mirvane::base::Status admin_cmd(const std::vector<std::string>& args, std::FILE* in = stdin,
                                std::FILE* out = stdout,
                                const config::EnvLookup& env = config::process_env);

// The password: with `from_stdin` the first line of `in` without its
// trailing CR and LF characters, else typed twice at the terminal without
// echo.
mirvane::base::Result<std::string> read_password(bool from_stdin, std::FILE* in);

}  // namespace jovix::cmd
