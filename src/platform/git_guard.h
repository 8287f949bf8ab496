// How the programs run git by themselves: the one argv prefix and
// environment under which git starts none of the programs a repository can
// name, whatever its configuration, attributes or hooks say. No hooks, no
// fsmonitor, no clean/smudge/process filters, no textconv, no external or
// per-driver diff commands, no pager, no signature programs, no SSH command,
// credential helper or askpass of the repository's, no `ext::` transport,
// no look into submodules' work trees (which would run their own
// configuration's programs), and never a prompt.
//
// Git has no switch for every filter driver at once: each driver the
// repository's configuration names (its own files and every file they
// include, whatever the include's condition, since a command that adds a
// worktree reads the configuration again under another) is overridden with
// empty commands, so GitGuard is read where git will run, just before. A
// driver only the user's system or global files (or the environment) define
// runs the user's own program, Git LFS and the like, and is left alone.
#pragma once

#include "base/result.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirvane::platform {

// Runs git with `args` (the words after "git", under git_guard_env()) in the
// folder the guarded command will run in, on the same computer: git's
// standard output when it exits with 0 or 1, else an error to show.
using GitQuery = std::function<base::Result<std::string>(const std::vector<std::string>& args)>;

// The environment to add to every guarded git: no prompts, no optional
// locks, and the values the driver overrides read (--config-env).
std::vector<std::pair<std::string, std::string>> git_guard_env();

// The options before the subcommand that need no reading of the repository
// (everything but the filter drivers).
const std::vector<std::string>& git_guard_options();

// The options to put right after `sub`: no external diff and no textconv
// for the commands that diff, submodules' work trees left unread.
std::vector<std::string> git_subcommand_guard(std::string_view sub);

// The index of the subcommand in `args` (after "git"): leading "-c <x>",
// "-C <dir>", "--no-pager" and other "--" options are skipped.
std::size_t git_subcommand_index(const std::vector<std::string>& args);

class GitGuard {
 public:
  // Reads the filter drivers the repository's configuration names, with
  // `query`: one git run (two for a git older than 2.26), and one more per
  // include file. Fails with the query's error, or when the configuration
  // includes more than 64 files.
  static base::Result<GitGuard> read(const GitQuery& query);

  // The options before the subcommand, the driver overrides included.
  const std::vector<std::string>& options() const { return options_; }

  // "git", then `args` with options() before its subcommand (after the
  // caller's own leading options, so no "-c" of theirs undoes one) and
  // git_subcommand_guard() right after it.
  std::vector<std::string> argv(const std::vector<std::string>& args) const;

 private:
  std::vector<std::string> options_;
};

// GitQuery on this computer in `dir`. Errors: "cannot run git: <reason>",
// git's standard error (trimmed), or a run past 30 s stopped with its tree.
base::Result<std::string> git_query_local(const std::filesystem::path& dir,
                                          const std::vector<std::string>& args);

}  // namespace mirvane::platform
