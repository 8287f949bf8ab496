// What a persistent terminal runs: the user's login shell, or a command
// through it, with the environment of this process minus its secrets.
#pragma once

#include "core/links/pty_host/pty_session.h"
#include "platform/pty.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::core {

// The environment of a terminal's program: ours without the tokens and
// secrets of this program and without any thread it was started for, with
// TERM, COLORTERM, TERM_PROGRAM, MIRVANE_PANE_ID and (when it is not empty)
// the agents' search path. A terminal an agent thread opened (`opener`)
// carries that thread: MIRVANE_THREAD and, where this process serves
// threads, the thread's endpoint (MIRVANE_ENDPOINT), so what runs in it is
// the thread's and never the user's.
std::vector<std::string> terminal_child_env(const std::string& pane_id, const std::string& path_value,
                                            std::optional<uint64_t> opener = std::nullopt);

// `$SHELL -l`, or `$SHELL -lc <command>`, in the session's folder (else
// the home).
platform::PtySetup terminal_program(const SessionStart& start);

}  // namespace mirvane::core
