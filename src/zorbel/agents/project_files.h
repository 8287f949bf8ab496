// The agents' project files a sandboxed session could plant: what an agent
// loads from a project when the user runs it there with full access (MCP
// servers, OpenCode's configuration and plugins), and what git reads as its
// configuration there. At edit, those that exist
// are held read-only, but a new one can be made anywhere in the workspace.
// So each sandboxed start notes its workspace with the time, and a later
// full-access start in that workspace learns which of those entries were
// made or changed since (by their status-change time, which no program can
// set back).
#pragma once

#include "base/result.h"

#include <filesystem>
#include <vector>

namespace zorbel {

// Notes that a sandboxed session may write to `workspace` (canonical) from
// now on. Keeps an earlier note's time. The record lives in the daemon home
// and is locked while it changes: safe from any thread and process.
mirvane::base::Status project_files_note_writer(const std::filesystem::path& workspace);

// The agent project entries in `folder` and in each folder between it and a
// noted workspace holding it, and git's configuration anywhere in that
// workspace (git_config_files), that were made or changed since that
// workspace's note. Empty when no note holds `folder`. A record that cannot
// be read is an error, never an empty answer.
mirvane::base::Result<std::vector<std::filesystem::path>> project_files_appeared(
    const std::filesystem::path& folder);

// The user has been shown `shown`, what appeared in `folder`: the notes
// that hold it start again from now, and after the newest of those (a
// sandboxed session still running there is still watched).
mirvane::base::Status project_files_shown(const std::filesystem::path& folder,
                                          const std::vector<std::filesystem::path>& shown);

}  // namespace zorbel
