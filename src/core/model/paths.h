// The app home folder and the paths beside it. Nothing is cached: every call
// reads the environment again, so a change of MIRVANE_HOME takes effect on
// the next call. None of these create or check anything; writers create the
// folders they need (ensure_app_home for the home itself).
#pragma once

#include "base/result.h"

#include <filesystem>
#include <string>
#include <vector>

namespace mirvane::core {

// MIRVANE_HOME when it is set and not empty, else the user's home joined
// with ".mirvane" (the relative ".mirvane" when no home is known: the
// program's entry refuses to run then, see app_home_checked). An empty
// MIRVANE_HOME counts as unset: taken literally it would scatter the app's
// files over whatever folder the process happens to run in.
std::filesystem::path app_home_dir();

// app_home_dir when it is an absolute path; else an error saying that no
// home folder is known (HOME empty, unset or relative, and no absolute
// MIRVANE_HOME). A relative app home would be another, empty home in
// whatever folder a process runs in. Checked once at the program's entry.
base::Result<std::filesystem::path> app_home_checked();
inline constexpr char kNoHomeFolder[] =
    "no home folder is known: HOME is empty, not set or not an absolute path (set HOME, or "
    "MIRVANE_HOME to an absolute folder)";

// HOME if it is an absolute path, else USERPROFILE if that is, else the
// empty path (an empty or relative value names no home).
std::filesystem::path user_home_dir();

std::filesystem::path app_db_path();
std::filesystem::path app_skills_dir();

// "codex", then "claude".
std::vector<std::string> default_enabled_agents();

// Creates the app home (0700) when it is missing.
base::Status ensure_app_home();

}  // namespace mirvane::core
