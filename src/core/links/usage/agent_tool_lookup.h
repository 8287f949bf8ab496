// Where the usage commands of the agent tools without a web API live: the
// agent daemon's catalogue entry (its configured or ZORBEL_<ID>_BIN path),
// the tool's usual install folders under the home, then the search path.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::core {

// `catalog_id` resolved through the daemon's configuration (its defaults
// when it does not load); else the first of `home_paths` under the home that
// is a regular file; else `command` on the search path.
std::optional<std::filesystem::path> find_agent_tool(const std::string& catalog_id,
                                                     const std::vector<std::string>& home_paths,
                                                     const std::string& command);

std::optional<std::filesystem::path> find_agy_executable();
std::optional<std::filesystem::path> find_zari_executable();

// Decoded output lines, each without "\n" or "\r\n", bytes that are not
// UTF-8 replaced.
std::vector<std::string> usage_output_lines(const std::string& bytes);

}  // namespace mirvane::core
