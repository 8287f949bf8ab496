// `mirvane devices | send | fetch | pair | invite | requests | accept`.
#pragma once

#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::cli {

// `args` begin with the command word. Exit status 0, or 1 after one
// "mirvane: …" line on standard error.
int devices_cli(const std::vector<std::string>& args);

// A local path: "~" and "~/…" against HOME (else USERPROFILE), a relative
// one joined to `cwd`.
std::filesystem::path expand_local_path(const std::filesystem::path& cwd, std::string_view text);
// Where `send` puts a file named `file_name` on the other device.
base::Result<std::string> remote_destination(std::optional<std::string_view> destination,
                                             std::string_view file_name);

}  // namespace mirvane::cli
