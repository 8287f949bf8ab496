// The command-line dispatcher: `mirvane <command> ...`.
#pragma once

#include "base/error.h"

#include <optional>
#include <string>
#include <vector>

namespace mirvane::cli {

// Runs the command named by the first argument and returns its exit code,
// or nullopt ("not handled") for an empty list or a first word that names
// an existing folder, in which case the desktop starts (prints nothing
// then). Any other word is an unknown command or option: "mirvane: unknown
// command `<word>`" (or option, for a word that begins with "-") and one
// usage line on standard error, exit code 2.
std::optional<int> run_cli(const std::vector<std::string>& args);

// The help text (without the version line before it).
const std::string& cli_usage_text();

bool is_thread_command_word(const std::string& word);
bool is_peer_command_word(const std::string& word);
bool is_skills_command_word(const std::string& word);
// "devices", "send", "fetch", "pair", "invite", "requests", "accept".
bool is_devices_command_word(const std::string& word);

}  // namespace mirvane::cli
