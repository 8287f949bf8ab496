// Where agent executables are looked for, and the environment of the user's
// login shell. A daemon started by the desktop session or a service manager
// does not see what the user's shell profile sets up (PATH additions of
// version managers, API keys exported there), so the login shell is asked
// once per process and its answer is shared read-only afterwards.
#pragma once

#include "base/result.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorbel {

struct ShellEnv {
  // Search folders: the login shell's PATH, then our own PATH, then the
  // folders where agent installers and version managers put programs.
  // No duplicates; nothing is checked for existence.
  std::vector<std::filesystem::path> dirs;
  // Login-shell variables our own environment did not have at capture time:
  // added to every agent process.
  std::map<std::string, std::string> launch_env;
  // Every login-shell variable: consulted when our environment lacks one.
  std::map<std::string, std::string> lookup_env;
};

// How long the login shell may take before it is killed and left out.
inline constexpr std::chrono::milliseconds kLoginShellLimit{5000};

// Builds a ShellEnv now. Unless ZORBEL_NO_LOGIN_SHELL is set (to anything,
// empty included), runs $SHELL (else the account's shell) as a login shell
// without a terminal, with `limit`; a shell that fails, hangs or prints no
// environment only leaves out what it would have given. Never fails.
ShellEnv shell_env_capture(std::chrono::milliseconds limit = kLoginShellLimit);

// The captured record, capturing it first when there is none. Concurrent
// first callers wait for one capture. Blocks for up to the shell's limit:
// asynchronous code warms it on a blocking worker.
std::shared_ptr<const ShellEnv> shell_env_cached();
// Captures anew and swaps the new record in (holders keep the old one).
void shell_env_refresh();
// shell_env_cached, result dropped: runs the first capture ahead of need.
void shell_env_warm();

// Replaces the configured extra search folders, searched before all others.
// Each entry is trimmed; "~" and "~/..." are taken from the home folder;
// entries that are not absolute then are dropped.
void set_extra_paths(const std::vector<std::string>& entries);

// The extra folders, then the captured folders, each folder once (folders
// are the same when their components are: "/a/b/" is "/a//b").
std::vector<std::filesystem::path> search_path_dirs();

// A command name that is a path is checked directly (relative to the current
// folder); otherwise each search folder is tried in order. Only regular
// files we may execute count.
std::optional<std::filesystem::path> find_executable(const std::string& name);

// One PATH value of the folders; an error when a folder contains ":", which
// a PATH value cannot carry.
mirvane::base::Result<std::string> path_list_join(const std::vector<std::filesystem::path>& dirs);

// The PATH value given to terminals: search_path_dirs joined; empty when a
// folder cannot be written into a PATH value.
std::string terminal_path_value();

// Our own value when set (an empty value counts), else the login shell's.
std::optional<std::string> shell_env_var(const std::string& name);
// Our own value when set and not empty, else the login shell's when not
// empty.
std::optional<std::string> env_lookup(const std::string& name);
// Whether the variable is set for agents: in our environment (an empty
// value counts) or in the login shell's.
bool env_var_present(const std::string& name);

// The user's home folder ($HOME), none when unknown.
std::optional<std::filesystem::path> user_home_dir();

}  // namespace zorbel
