/*
 * Runs git with the caller's arguments in a given folder, under the guard environment, and returns
 * what it printed. A failed start, a run past 30 seconds and an exit code other than 0 or 1 become
 * errors, the last with git's own error text, trimmed.
 */
#include "platform/git_guard.h"

#include "platform/process.h"

#include <cctype>
#include <chrono>

namespace mirvane::platform {

base::Result<std::string> git_query_local(const std::filesystem::path& dir,
                                          const std::vector<std::string>& args) {
  ProcessSetup setup;
  setup.argv.reserve(args.size() + 1);
  setup.argv.push_back("git");
  setup.argv.insert(setup.argv.end(), args.begin(), args.end());
  setup.cwd = dir;
  for (auto& [name, value] : git_guard_env()) setup.env[name] = value;
  setup.new_process_group = true;
  setup.die_with_parent = true;
  setup.adopt_orphans = true;
  auto run = run_capture(setup, {}, std::chrono::seconds(30));
  if (!run.ok()) return base::Error("cannot run git: " + run.error().message());
  if (run->timed_out) return base::Error("git config did not finish within 30 s and was stopped");
  // Exit code 1 counts as an answer: `git config` ends so when a key is not set, and the caller
  // gets the output as it is.
  if (run->status.code != 0 && run->status.code != 1) {
    std::string_view err = run->err;
    while (!err.empty() && std::isspace(static_cast<unsigned char>(err.back()))) err.remove_suffix(1);
    while (!err.empty() && std::isspace(static_cast<unsigned char>(err.front()))) err.remove_prefix(1);
    return base::Error(std::string(err));
  }
  return std::move(run->out);
}

}  // namespace mirvane::platform
