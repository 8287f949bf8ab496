/*
 * Runs git as a child process and turns its output into plain values for worktree checkouts and
 * repository status. git_command_output carries the worktree functions: it first reads a GitGuard
 * by running git queries, then runs the caller's command with the argument list that guard builds,
 * both through run_git. git_toplevel_of and parse_git_status_z only decode text, so they work on
 * output gathered elsewhere. No state is kept between calls; the repository on disk is what the
 * calls share, which is why adding and removing a checkout depend on the order of their git steps.
 */
#include "core/model/threads/git.h"

#include "core/model/threads/local_exec.h"
#include "core/model/paths.h"
#include "core/model/threads/text.h"
#include "platform/git_guard.h"
#include "platform/process.h"

#include <iterator>
#include <system_error>

namespace mirvane::core {

namespace fs = std::filesystem;
using base::Error;

namespace {

// "worktree add" for "-c x worktree add ...": the command's words, for
// error texts.
std::string command_words(const std::vector<std::string>& args) {
  std::string words;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Both options take their value from the next argument, which must be skipped too or it would
    // be taken for the command.
    if (args[i] == "-c" || args[i] == "-C") {
      ++i;
      continue;
    }
    if (starts_with(args[i], "-")) continue;
    words += words.empty() ? args[i] : " " + args[i];
    // These three commands have subcommands, so one more word is taken: {"worktree", "add", "-b",
    // "x"} gives "worktree add", while {"branch", "-d", "x"} stops at "branch".
    if (args[i] != "worktree" && args[i] != "remote" && args[i] != "stash") break;
    if (words.find(' ') != std::string::npos) break;
  }
  return words;
}

// Whole seconds are written as seconds: 120000 ms gives "120 s", 1500 ms stays "1500 ms".
std::string duration_text(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
  return std::to_string(d.count()) + " ms";
}

}  // namespace

namespace {

// One git run in `dir`: `argv` is the whole command, `args` the caller's
// words (for the error texts).
base::Result<std::string> run_git(const fs::path& dir, std::vector<std::string> argv,
                                  const std::vector<std::string>& args,
                                  std::chrono::milliseconds limit, bool exit_one_ok) {
  platform::ProcessSetup setup;
  setup.argv = std::move(argv);
  setup.cwd = dir;
  for (auto& [name, value] : platform::git_guard_env()) setup.env[name] = std::move(value);
  // A helper that hangs is stopped with everything it started, so a
  // caller (holding the worktree lock) gets its answer and lets go.
  setup.new_process_group = true;
  setup.die_with_parent = true;
  setup.adopt_orphans = true;
  auto run = platform::run_capture(setup, {}, limit);
  if (!run.ok()) return Error("cannot run git: " + run.error().message());
  // Tested before the exit code, so a stopped run is reported as a timeout and not by whatever git
  // had written to standard error.
  if (run->timed_out)
    return Error("git " + command_words(args) + " did not finish within " +
                 duration_text(limit) + " and was stopped");
  if (run->status.code != 0 && !(exit_one_ok && run->status.code == 1))
    return Error(std::string(trim(utf8_lossy(run->err))));
  return utf8_lossy(run->out);
}

}  // namespace

base::Result<std::string> git_command_output(const fs::path& dir,
                                             const std::vector<std::string>& args,
                                             std::chrono::milliseconds limit) {
  // Each guard query runs in the same `dir` with the full `limit` for itself, and may end with
  // exit code 1 and still return its output.
  auto guard = platform::GitGuard::read([&](const std::vector<std::string>& query) {
    std::vector<std::string> argv{"git"};
    argv.insert(argv.end(), query.begin(), query.end());
    return run_git(dir, std::move(argv), query, limit, true);
  });
  if (!guard.ok()) return std::move(guard).error();
  // The guard builds the real argument list; `args` goes along unchanged so that error texts name
  // the command the caller asked for.
  return run_git(dir, guard->argv(args), args, limit, false);
}

std::optional<fs::path> git_toplevel(const fs::path& dir) {
  return git_toplevel_of(git_run_local(dir, {"rev-parse", "--show-toplevel"}));
}

std::optional<fs::path> git_toplevel_of(std::optional<std::string> out) {
  if (!out) return std::nullopt;
  // Git ends the path with a newline, which would otherwise become part of the folder name.
  auto top = trim(*out);
  if (top.empty()) return std::nullopt;
  return fs::path(std::string(top));
}

std::string repo_folder_name(const fs::path& repo) {
  // The last normal component; a trailing separator does not hide it.
  fs::path p = repo;
  // "/a/proj/" has an empty filename, so its parent "/a/proj" is used and gives "proj"; "/" has no
  // relative part and ends up as "repo".
  if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  auto name = p.filename();
  // "." and ".." must not be returned: as a component of a checkout path they would lead to
  // another folder.
  if (name.empty() || name == "." || name == "..") return "repo";
  return path_lossy(name);
}

// The thread number comes last, so repositories with the same folder name share a parent but not a
// checkout.
fs::path worktree_checkout_dir(const fs::path& repo, std::uint64_t thread) {
  return app_home_dir() / "worktrees" / repo_folder_name(repo) / std::to_string(thread);
}

fs::path worktree_checkout_dir_named(std::string_view name, const fs::path& repo) {
  return app_home_dir() / "worktrees" / fs::path(std::string(name)) / repo_folder_name(repo);
}

base::Status git_worktree_add(const fs::path& repo, const fs::path& checkout,
                              const std::string& branch,
                              const std::optional<std::string>& start_branch,
                              const GitLimits& limits) {
  if (checkout.has_parent_path()) {
    std::error_code ec;
    // Only the parents are made here; the checkout folder itself is left for git to create.
    fs::create_directories(checkout.parent_path(), ec);
    if (ec) {
      return Error("cannot create " + path_lossy(checkout.parent_path()) + ": " + ec.message());
    }
  }
  (void)git_command_output(repo, {"worktree", "prune"}, limits.query);
  // The prune above drops records of checkouts whose folders are gone, which could otherwise block
  // the add. The full ref name keeps a tag of the same name from counting as the branch. A query
  // that fails for another reason also reads as "does not exist"; git then refuses "-b" if the
  // branch is there after all.
  bool exists = git_command_output(repo, {"rev-parse", "--verify", "--quiet", "refs/heads/" + branch},
                                   limits.query)
                    .ok();
  // `start_branch` matters only for a new branch; an existing one is checked out where it stands.
  base::Result<std::string> added =
      exists ? git_command_output(repo, {"worktree", "add", checkout.native(), branch},
                                  limits.work_tree)
             : git_command_output(repo,
                                  {"worktree", "add", "-b", branch, checkout.native(),
                                   start_branch ? "refs/heads/" + *start_branch
                                                : std::string("HEAD")},
                                  limits.work_tree);
  if (!added.ok()) return std::move(added).error();
  return {};
}

base::Status git_worktree_remove(const fs::path& repo, const fs::path& checkout,
                                 const std::string& branch, const GitLimits& limits) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link at `checkout` still counts as present
  // and goes to "worktree remove".
  if (!fs::exists(fs::symlink_status(checkout, ec))) {
    (void)git_command_output(repo, {"worktree", "prune"}, limits.query);
  } else {
    auto removed =
        git_command_output(repo, {"worktree", "remove", checkout.native()}, limits.work_tree);
    if (!removed.ok()) return std::move(removed).error();
  }
  // Comes last because git refuses to delete a branch that a worktree has checked out. If this
  // step fails the checkout is already gone, and a second call takes the prune path.
  auto deleted = git_command_output(repo, {"branch", "-d", branch}, limits.query);
  if (!deleted.ok()) return std::move(deleted).error();
  return {};
}

bool git_is_worktree_of(const fs::path& repo, const fs::path& checkout,
                        const std::string& branch) {
  auto out = git_command_output(repo, {"worktree", "list", "--porcelain"});
  if (!out.ok()) return false;
  std::error_code ec;
  // Both sides are resolved before comparing, so a checkout reached through a symlink still
  // matches the path git lists.
  auto want = fs::weakly_canonical(checkout, ec);
  if (ec) return false;
  std::string_view rest = *out;
  std::optional<fs::path> current;
  bool on_branch = false;
  // Judges the block read so far; a detached worktree has no branch line and so never matches.
  auto block_matches = [&] {
    if (!current || !on_branch) return false;
    std::error_code ec2;
    auto have = fs::weakly_canonical(*current, ec2);
    return !ec2 && have == want;
  };
  while (!rest.empty()) {
    auto nl = rest.find('\n');
    auto line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (line.empty()) {
      if (block_matches()) return true;
      current.reset();
      on_branch = false;
    } else if (starts_with(line, "worktree ")) {
      current = fs::path(std::string(line.substr(9)));
      on_branch = false;
    } else if (line == "branch refs/heads/" + branch) {
      // The whole line is compared, so branch "t7" does not match "t70".
      on_branch = true;
    }
  }
  // The last block may end without an empty line, so it is judged here.
  return block_matches();
}

std::map<fs::path, GitChange> parse_git_status_z(std::string_view out, const fs::path& toplevel) {
  std::map<fs::path, GitChange> changes;
  bool skip_next = false;
  while (!out.empty()) {
    auto nul = out.find('\0');
    auto entry = out.substr(0, nul);
    out = nul == std::string_view::npos ? std::string_view() : out.substr(nul + 1);
    if (skip_next) {
      // The old path of a rename or copy: not recorded.
      skip_next = false;
      continue;
    }
    // The shortest entry is two status letters, a space and one path character.
    if (entry.size() < 4) continue;
    char x = entry[0], y = entry[1];
    GitChange kind;
    if (x == '?') {
      kind = y == '?'   ? GitChange::Untracked
             : y == 'D' ? GitChange::Deleted
             : y == 'R' ? GitChange::Renamed
             : y == 'U' ? GitChange::Conflicted
                        : GitChange::Modified;
    } else if (x == 'U' || y == 'U' || (x == 'A' && y == 'A') || (x == 'D' && y == 'D')) {
      // Must come before the tests for A and D, or "AA" would read as Added and "UD" as Deleted.
      kind = GitChange::Conflicted;
    } else if (x == 'R' || y == 'R') {
      kind = GitChange::Renamed;
    } else if (x == 'A') {
      kind = GitChange::Added;
    } else if (x == 'D' || y == 'D') {
      kind = GitChange::Deleted;
    } else {
      // What is left falls here, copies included. The first match above wins: "RD" is Renamed,
      // "AD" is Added, " D" is Deleted.
      kind = GitChange::Modified;
    }
    changes[toplevel / fs::path(std::string(entry.substr(3)))] = kind;
    // "R  new", NUL, "old" is one rename in two pieces; without the skip, "old" would be decoded
    // as a status entry.
    if (x == 'R' || x == 'C') skip_next = true;
  }
  return changes;
}

}  // namespace mirvane::core
