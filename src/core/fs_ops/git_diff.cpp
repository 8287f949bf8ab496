/*
 * Builds one diff text from the tracked changes of a repository followed by its untracked files,
 * each shown as an addition against /dev/null. Commands run from the top folder, so the listing
 * covers the whole repository and its names are relative to that folder. Only a folder without a
 * repository top gives no result; later failures just leave their part out.
 */
#include "core/fs_ops/git_diff.h"

#include "core/exec/device_exec.h"
#include "core/threads/git.h"

#include <sys/stat.h>

#include <vector>

namespace mirvane::core {

namespace {

constexpr size_t kUntrackedFiles = 50;
// The shell script below repeats this number as a literal; change both together.
constexpr off_t kUntrackedSize = 524288;

// git with the repository's program hooks switched off.
std::vector<std::string> git_args(std::initializer_list<std::string> args) {
  std::vector<std::string> out{"-c", "core.fsmonitor=false"};
  out.insert(out.end(), args);
  return out;
}

}  // namespace

std::optional<std::string> git_diff_with_untracked(const std::optional<std::string>& device,
                                                   const std::filesystem::path& folder) {
  auto top = git_toplevel(device, folder);
  if (!top) return std::nullopt;
  auto tracked = git_run_on_device(
      device, *top, git_args({"diff", "HEAD", "--no-color", "--no-ext-diff", "--no-textconv"}));
  // Diffing against HEAD fails in a repository without a commit; the second form compares the
  // working files with the index instead.
  if (!tracked)
    tracked = git_run_on_device(device, *top,
                                git_args({"diff", "--no-color", "--no-ext-diff", "--no-textconv"}));
  std::string out = tracked.value_or("");
  // With -z git ends each name with a NUL and does not quote it, so names with spaces or line
  // breaks arrive intact.
  auto listed = git_run_on_device(
      device, *top, git_args({"ls-files", "--others", "--exclude-standard", "-z"}));
  std::vector<std::string> names;
  if (listed) {
    size_t at = 0;
    while (at < listed->size() && names.size() < kUntrackedFiles) {
      size_t nul = listed->find('\0', at);
      std::string name = listed->substr(at, nul == std::string::npos ? std::string::npos : nul - at);
      if (!name.empty()) names.push_back(std::move(name));
      if (nul == std::string::npos) break;
      at = nul + 1;
    }
  }
  if (names.empty()) return out;
  if (device) {
    // The names go to the shell as arguments, never into the script.
    std::vector<std::string> argv{
        "sh", "-c",
        "for f; do [ \"$(wc -c <\"$f\")\" -le 524288 ] && git -c core.fsmonitor=false diff "
        "--no-color --no-ext-diff --no-textconv --no-index -- /dev/null \"$f\"; done; true",
        "sh"};
    // The last "sh" above fills $0, so the names start at $1, where `for f` begins. One shell
    // handles them all, sparing a separate remote command for each file.
    argv.insert(argv.end(), names.begin(), names.end());
    auto r = device_exec_command(device, *top, argv, {{"GIT_OPTIONAL_LOCKS", "0"}});
    if (r.ok()) out += r.value().stdout_text;
    return out;
  }
  for (const auto& name : names) {
    struct stat st {};
    // A file of exactly 524288 bytes is still included, as with -le in the script. When stat
    // fails, git is asked anyway.
    if (::stat((*top / name).c_str(), &st) == 0 && st.st_size > kUntrackedSize) continue;
    auto d = git_run_on_device(std::nullopt, *top,
                               git_args({"diff", "--no-color", "--no-ext-diff", "--no-textconv",
                                         "--no-index", "--", "/dev/null", name}));
    if (d) out += *d;
  }
  return out;
}

}  // namespace mirvane::core
