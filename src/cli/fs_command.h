// `mirvane fs ls|stat|read|write|edit|search|mkdir|rm ...`: the service's
// file operations from the command line.
#pragma once

#include "base/result.h"

#include <string>
#include <vector>

namespace mirvane::cli {

// `args` begin with the word `fs`. Exit status 0, or 1 after one
// "mirvane: …" line on standard error.
int fs_command_main(const std::vector<std::string>& args);
// The same without the error line: results and usage on standard output.
base::Status run_fs_command(const std::vector<std::string>& args);

// The usage of `fs`, "usage:" and a line per form.
std::string fs_usage_text();

}  // namespace mirvane::cli
