// `jovix app create | list`: makes a client app with its first API key for a
// console user, or lists the console users' apps.
#pragma once

#include "base/result.h"
#include "jovix/internal/config/config.h"

#include <cstdio>
#include <string>
#include <vector>

namespace jovix::cmd {

// Writes its results to `out`.
mirvane::base::Status app_cmd(const std::vector<std::string>& args, std::FILE* out = stdout,
                              const config::EnvLookup& env = config::process_env);

// Cells separated by tabs laid out in aligned columns: every cell but the
// last of its line padded with blanks to its column's widest cell plus two.
std::string align_columns(const std::vector<std::vector<std::string>>& rows);

// `text` in double quotes with backslash escapes, as error texts quote input.
std::string quote(std::string_view text);

}  // namespace jovix::cmd
