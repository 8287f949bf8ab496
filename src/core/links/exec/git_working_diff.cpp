#include "core/links/exec/git_working_diff.h"

#include "core/links/exec/device_exec.h"
#include "core/links/exec/device_git.h"

#include <string_view>
#include <system_error>
#include <vector>

namespace mirvane::core {

namespace fs = std::filesystem;

namespace {

// The repository is untrusted: its own configuration may not start programs
// of its choosing while we only read (no fsmonitor hook; each diff also
// turns off external diff drivers and textconv filters).
std::vector<std::string> reading(std::vector<std::string> args) {
  args.insert(args.begin(), {"-c", "core.fsmonitor=false"});
  return args;
}

// A diff command with every program of the repository's choosing turned off.
std::vector<std::string> diff_reading(std::vector<std::string> more) {
  std::vector<std::string> args = {"diff", "--no-color", "--no-ext-diff", "--no-textconv"};
  args.insert(args.end(), more.begin(), more.end());
  return reading(std::move(args));
}

std::vector<std::string> untracked_names(const std::optional<std::string>& device,
                                         const fs::path& top) {
  auto out = git_run_on_device(device, top,
                               reading({"ls-files", "--others", "--exclude-standard", "-z"}));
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
void append_device_untracked(const std::string& device, const fs::path& top,
                             const std::vector<std::string>& names, std::string& text) {
  std::vector<std::string> argv = {
      "sh", "-c",
      "for f; do [ \"$(wc -c <\"$f\")\" -le " + std::to_string(kWorkingDiffUntrackedBytes) +
          " ] && git -c core.fsmonitor=false diff --no-color --no-ext-diff --no-textconv --no-index "
          "-- /dev/null \"$f\"; done; true",
      "sh"};
  argv.insert(argv.end(), names.begin(), names.end());
  auto out = device_exec_command(device, top, argv,
                                 {{"GIT_OPTIONAL_LOCKS", "0"}, {"GIT_TERMINAL_PROMPT", "0"}});
  if (out) text += out->stdout_text;
}

void append_local_untracked(const fs::path& top, const std::vector<std::string>& names,
                            std::string& text) {
  for (const auto& name : names) {
    std::error_code ec;
    const auto size = fs::file_size(top / name, ec);
    if (!ec && size > kWorkingDiffUntrackedBytes) continue;
    auto out = git_run_on_device(std::nullopt, top, diff_reading({"--no-index", "--", "/dev/null", name}));
    if (out) text += *out;
  }
}

}  // namespace

std::optional<std::string> git_working_diff(const std::optional<std::string>& device,
                                            const fs::path& folder) {
  const auto top = git_toplevel(device, folder);
  if (!top) return std::nullopt;
  auto text = git_run_on_device(device, *top, diff_reading({"HEAD"}));
  if (!text) text = git_run_on_device(device, *top, diff_reading({}));
  std::string out = text ? std::move(*text) : std::string();
  const auto names = untracked_names(device, *top);
  if (names.empty()) return out;
  if (device)
    append_device_untracked(*device, *top, names, out);
  else
    append_local_untracked(*top, names, out);
  return out;
}

}  // namespace mirvane::core
