/*
 * Runs a command to its end through platform::run_capture and turns the outcome into an ExecOutput
 * or an error. git_run_local builds on this: it first reads a guard in the same folder, lets the
 * guard form the final argument list, and then runs that through local_exec_command.
 */
#include "core/model/threads/local_exec.h"

#include "platform/git_guard.h"
#include "platform/process.h"
#include "zorbel/text.h"

namespace mirvane::core {

base::Result<ExecOutput> local_exec_command(const std::filesystem::path& cwd,
                                            const std::vector<std::string>& argv,
                                            const ExecEnv& env) {
  // The error messages below use argv[0], so an empty list has to stop here.
  if (argv.empty()) return base::Error("no command to run");
  platform::ProcessSetup setup;
  setup.argv = argv;
  setup.cwd = cwd;
  for (const auto& [name, value] : env) setup.env[name] = value;
  // A time-out stops the whole tree (git starts helpers of its own), and
  // nothing outlives the service.
  setup.new_process_group = true;
  setup.die_with_parent = true;
  setup.adopt_orphans = true;
  auto captured = platform::run_capture(setup, {}, kDeviceExecTimeout);
  if (!captured) return base::make_error("cannot run {}: {}", argv[0], captured.error().full());
  if (captured->timed_out) return base::make_error("{} did not finish in time", argv[0]);
  ExecOutput out;
  // A child killed by a signal reported no exit code.
  if (!captured->status.signal) out.exit_code = captured->status.code;
  out.stdout_text = zorbel::utf8_lossy(captured->out);
  out.stderr_text = zorbel::utf8_lossy(captured->err);
  return out;
}

ExecEnv git_query_env() { return platform::git_guard_env(); }

std::optional<std::string> git_run_local(const std::filesystem::path& cwd,
                                         const std::vector<std::string>& args) {
  // Without a guard the requested git command is not run at all.
  auto guard = platform::GitGuard::read(
      [&](const std::vector<std::string>& query) { return platform::git_query_local(cwd, query); });
  if (!guard) return std::nullopt;
  auto out = local_exec_command(cwd, guard->argv(args), git_query_env());
  // Git commands such as diff can use exit code 1 to report differences, so it counts as an
  // answer.
  if (!out || !out->exit_code || (*out->exit_code != 0 && *out->exit_code != 1))
    return std::nullopt;
  return std::move(out->stdout_text);
}

}  // namespace mirvane::core
