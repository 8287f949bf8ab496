// What a persistent terminal runs: the user's login shell, or a command
// through it, with the environment of this process minus its secrets.
#pragma once

#include "core/pty_host/pty_session.h"
#include "platform/pty.h"

#include <string>
#include <vector>

namespace mirvane::core {

// The environment of a terminal's program: ours without the tokens and
// secrets of this program, with TERM, COLORTERM, TERM_PROGRAM,
// MIRVANE_PANE_ID and (when it is not empty) the agents' search path.
std::vector<std::string> terminal_child_env(const std::string& pane_id, const std::string& path_value);

// `$SHELL -l`, or `$SHELL -lc <command>`, in the session's folder (else
// the home).
platform::PtySetup terminal_program(const SessionStart& start);

}  // namespace mirvane::core
