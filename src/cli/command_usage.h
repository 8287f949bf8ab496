// The usage of each command: what `--help` / `-h` prints for a command or
// one of its subcommands, and the lines an argument error ends with.
#pragma once

#include "base/error.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::cli {

// "usage:" and the forms of the command the first word names, narrowed to
// the subcommand the second word names when it names one. Empty when the
// first word is no command.
std::string command_usage(const std::vector<std::string>& words);
std::string command_usage(std::string_view command, std::string_view subcommand = {});

// True when -h or --help follows the command word directly, or ends the
// line with no "--" before it.
bool asks_for_help(const std::vector<std::string>& words);

// For a help request on a command (`mirvane mcp --help`, `mirvane ssh add
// -h`, ...): its usage printed on standard output, and 0. Nothing for any
// other list of words. Starts, creates and contacts nothing.
std::optional<int> answer_help(const std::vector<std::string>& words);

// "usage:" and each of `forms` on a line of its own, indented.
std::string usage_of_forms(std::span<const std::string_view> forms);

// An argument error: the one-line message, then the usage of the command.
base::Error usage_error(std::string_view command, std::string_view subcommand,
                        std::string message);

}  // namespace mirvane::cli
