// The agent editor's text rules: the environment and argument inputs read
// into values and written back, the copy's environment with its values
// taken out, and how a device's error reads in the editor.
#pragma once

#include "base/result.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirvane::desktop {

using EnvEntries = std::vector<std::pair<std::string, std::string>>;

// Not empty; an ASCII letter or "_" first; only ASCII letters, digits and
// "_".
bool is_env_name(std::string_view text);

// One variable a line: NAME=value (an optional leading "export ", one pair
// of matching quotes around the value taken off) or NAME alone, which
// passes the variable from the user's shell ("${NAME}"). Blank lines and
// "#" comments are skipped but counted. Sorted by name; a later line wins.
// A bad name fails with "Environment line {n}: expected NAME=value."
// (translated).
base::Result<EnvEntries> parse_env_lines(std::string_view text);

// The lines, trimmed, empty ones dropped.
std::vector<std::string> split_arg_lines(std::string_view text);

// The environment input for `env`: NAME alone for a value that refers to
// the variable itself, else NAME=value; one a line.
std::string env_lines_text(const EnvEntries& env);
// The arguments, one a line.
std::string arg_lines_text(const std::vector<std::string>& args);

// The copy's environment: every variable kept as the comment "# NAME=",
// no value carried over; comments and lines without a name dropped.
std::string env_lines_without_values(std::string_view text);

// The editor's message for a failure of a device's call: the plea to
// update the device when the whole text names an unknown method or
// service, else the text as it is.
std::string agent_editor_error(const std::string& whole_error);

// "agt_" and a time-ordered UUID.
std::string new_agent_id();

}  // namespace mirvane::desktop
