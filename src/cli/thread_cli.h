// The thread, workspace and project commands: `threads`, `thread`, `run`,
// `say`, `show`, `watch`, `stop`, `approve`, `workspaces`, `workspace`,
// `project`, `projects`.
#pragma once

#include "base/result.h"
#include "cli/thread_cli_args.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mirvane::cli {

// Runs one command line, the command word first. Errors are the caller's
// to print.
base::Status run_thread_cli(const std::vector<std::string>& words);

// The workspace and project words, on their parsed arguments.
base::Status run_workspace_cli(const ThreadCliArgs& args);

// The commands that read the thread feed: `threads`, `thread list`,
// `show`, `thread show`, `watch`.
base::Status run_thread_view_cli(const ThreadCliArgs& args);
// The `--wait` of `run` and `say`: prints the turn's reply (with `--json`:
// {"thread", "turn_id", "outcome": "ok" | "error", "error": text or null,
// "text"}); fails with the turn's error after printing it.
base::Status wait_and_print(const ThreadCliArgs& args, std::uint64_t id,
                            const std::string& turn_id);

}  // namespace mirvane::cli
