// The read-only command test: a conservative judgement that an `exec` start
// only inspects (ls, cat, grep, git status and the like), so that a hub link
// that otherwise asks first may run it at once. Anything it cannot read with
// certainty counts as not read-only; it never fails.
//
// Commands given as `command` text are cut into pipeline segments by a small
// tokenizer that refuses every shell feature beyond plain words, quotes,
// pipes and the two harmless redirections "2>&1" and "2>/dev/null".
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "platform/git_guard.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorbel {

// One word of a segment: its value, its text as written in the command (a
// valid shell word on its own), and whether any of it stood outside quotes
// with a glob character (`*`, `?`, `[`) the shell would expand.
struct ShellWord {
  std::string text;
  std::string source;
  bool globs = false;
  // The word began with an unquoted "~" (the shell expands it).
  bool tilde = false;
};

struct CommandSegment {
  std::vector<ShellWord> words;
  // The dropped redirections, as written.
  std::vector<std::string> redirections;
};

// Cuts `command` into segments; nullopt when it is rejected.
std::optional<std::vector<CommandSegment>> split_read_only_command(std::string_view command);

// The segments of `exec` start arguments: `command` cut by the tokenizer, or
// `argv` as one segment; nullopt when the arguments cannot be judged (not an
// object, a non-empty `env`, both or neither of `command` and `argv`, an
// `argv` item that is not a string, a rejected command).
std::optional<std::vector<CommandSegment>> read_only_segments(const mirvane::base::codec::Value& args);

// True when the `exec` start arguments (`command` or `argv`, optional `env`,
// `cwd`, ...) run only read-only commands.
bool is_read_only_command(const mirvane::base::codec::Value& args);

// The argument rules of `git branch`, `git tag` and `git remote`: the
// arguments after the subcommand.
bool git_branch_args_read_only(const std::vector<std::string>& args);
bool git_tag_args_read_only(const std::vector<std::string>& args);
bool git_remote_args_read_only(const std::vector<std::string>& args);

// For a hub: true when a read-only start could reach a place hubs may not
// read: its working folder, any argument naming such a place (resolved
// against the working folder, "~" expanded, also the value after "=" and a
// path glued to an option), and, for commands that read folders recursively
// (rg, grep -r, diff -r), any folder above such a place.
bool read_only_command_reaches_private(const mirvane::base::codec::Value& args);

// The arguments to run a read-only start with when it came from a hub:
// every `git` runs guarded as the programs run git themselves
// (platform/git_guard.h: no hooks, fsmonitor, filters, textconv, external
// diff, pager or signature programs of the repository's), the guard read
// with git in the folder it will run in (`cwd`, else the home folder, then
// its "-C"s), and the pager variables are set to "cat". Other arguments pass
// unchanged. None when a guard cannot be read (the start then needs
// approval). Call only for arguments is_read_only_command accepted.
std::optional<mirvane::base::codec::Value> harden_read_only_exec(
    const mirvane::base::codec::Value& args);

// The same with the guards read by `read_guard`.
using GitGuardReader =
    std::function<mirvane::base::Result<mirvane::platform::GitGuard>(const std::filesystem::path&)>;
std::optional<mirvane::base::codec::Value> harden_read_only_exec(
    const mirvane::base::codec::Value& args, const GitGuardReader& read_guard);

// The same for a start whose working folder is `cwd` (absolute), whatever
// its arguments say: what the two above run once they resolved it. Reads
// nothing itself but through `read_guard`.
std::optional<mirvane::base::codec::Value> harden_read_only_exec_in(
    const mirvane::base::codec::Value& args, const std::filesystem::path& cwd,
    const GitGuardReader& read_guard);

}  // namespace zorbel
