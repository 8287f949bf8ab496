/*
 * Builds one diff text of a repository's uncommitted work: tracked changes first, then each small
 * enough untracked file shown as newly added. The top-level folder and the guard are obtained
 * first and used for every later git run; without either there is no result. After that, failures
 * only leave their part out of the text. Untracked files take one shell run on a device, but one
 * git run each on this computer.
 */
#include "core/links/exec/git_working_diff.h"

#include "core/links/exec/device_exec.h"
#include "core/links/exec/device_git.h"
#include "zorbel/agents/backends/agent_info_build.h"
#include "zorbel/shell_quote.h"

#include <string_view>
#include <system_error>
#include <vector>

namespace mirvane::core {

namespace fs = std::filesystem;

namespace {

using platform::GitGuard;

// A diff command; the guard adds what keeps the repository's programs off.
std::vector<std::string> diff_args(std::vector<std::string> more) {
  std::vector<std::string> args = {"diff", "--no-color"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Runs at the top level because git lists untracked files only below the current folder. Names end
// in NUL, so spaces and newlines in them survive: "a\0b\0" gives "a", then "b". The loop stops at
// the file limit, and a failed listing gives no names.
std::vector<std::string> untracked_names(const std::optional<std::string>& device,
                                         const fs::path& top, const GitGuard& guard) {
  auto out = git_run_guarded(device, top, guard, {"ls-files", "--others", "--exclude-standard", "-z"});
  std::vector<std::string> names;
  if (!out) return names;
  std::string_view rest = *out;
  while (!rest.empty() && names.size() < kWorkingDiffUntrackedFiles) {
    const auto nul = rest.find('\0');
    const auto name = rest.substr(0, nul);
    if (!name.empty()) names.emplace_back(name);
    if (nul == std::string_view::npos) break;
    rest.remove_prefix(nul + 1);
  }
  return names;
}

// One shell on the device diffs every small enough file, so a device costs
// one round trip however many files there are.
void append_device_untracked(const std::string& device, const fs::path& top, const GitGuard& guard,
                             const std::vector<std::string>& names, std::string& text) {
  std::string diff;
  // Each guard word is quoted because it becomes part of the script text.
  for (const auto& word : guard.argv(diff_args({"--no-index", "--", "/dev/null"})))
    diff += zorbel::shell_quote(word) + " ";
  // The second "sh" fills $0, so the names start at $1, where `for f` picks them up. They are
  // passed as arguments and never parsed as script. A file whose size cannot be read fails the
  // test and is skipped.
  std::vector<std::string> argv = {
      "sh", "-c",
      "for f; do [ \"$(wc -c <\"$f\")\" -le " + std::to_string(kWorkingDiffUntrackedBytes) +
          " ] && " + diff + "\"$f\"; done; true",
      "sh"};
  argv.insert(argv.end(), names.begin(), names.end());
  auto out = device_exec_command(device, top, argv, git_query_env());
  if (out) text += out->stdout_text;
}

void append_local_untracked(const fs::path& top, const GitGuard& guard,
                            const std::vector<std::string>& names, std::string& text) {
  for (const auto& name : names) {
    std::error_code ec;
    const auto size = fs::file_size(top / name, ec);
    // A file exactly at the limit is kept, as with -le in the device script. If the size cannot be
    // read, git still gets to try.
    if (!ec && size > kWorkingDiffUntrackedBytes) continue;
    auto out = git_run_guarded(std::nullopt, top, guard,
                               diff_args({"--no-index", "--", "/dev/null", name}));
    if (out) text += *out;
  }
}

}  // namespace

std::optional<std::string> git_working_diff(const std::optional<std::string>& device,
                                            const fs::path& folder) {
  const auto top = git_toplevel(device, folder);
  if (!top) return std::nullopt;
  // Read once for the whole view: a diff of many untracked files is many
  // git runs.
  const auto guard = git_guard_on_device(device, *top);
  if (!guard) return std::nullopt;
  auto text = git_run_guarded(device, *top, *guard, diff_args({"HEAD"}));
  // In a repository without commits there is no HEAD to compare with, so this falls back to
  // comparing the files with the index.
  if (!text) text = git_run_guarded(device, *top, *guard, diff_args({}));
  std::string out = text ? std::move(*text) : std::string();
  const auto names = untracked_names(device, *top, *guard);
  if (names.empty()) return out;
  if (device)
    append_device_untracked(*device, *top, *guard, names, out);
  else
    append_local_untracked(*top, *guard, names, out);
  return out;
}

}  // namespace mirvane::core
