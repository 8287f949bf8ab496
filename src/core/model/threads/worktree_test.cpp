/*
 * Exercises the worktree functions and the git helpers under them, mostly against real
 * repositories made in a temporary home. The planning, slug, comparison and status-parsing tests
 * need no repository and work on literal values. The git tests share one path: make_repo builds a
 * repository, local_git reads its facts, thread_create_worktree plans a record from them, and that
 * record goes on to the check, create and remove calls. Results are judged on disk and by asking
 * git again, not only by the returned status. Where a removal is meant to fail, standard error is
 * captured around it, because the failure is printed there as well as returned.
 */
#include "core/model/threads/worktree.h"

#include "log_stamps.h"
#include "core/model/threads/git.h"
#include "core/links/exec/device_git.h"
#include "base/files.h"
#include "eventually.h"
#include "platform/process.h"
#include "platform/process_tree.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <future>
#include <thread>
#include <regex>

namespace mirvane::core {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;

// A failing command marks the test as failed but lets it run on with an empty string, so a
// comparison with "" cannot hide a git error: the expectation in here has already failed.
std::string git(const fs::path& dir, std::vector<std::string> args) {
  auto out = git_command_output(dir, args);
  EXPECT_TRUE(out.ok()) << (out.ok() ? "" : out.error().message());
  return out.ok() ? *out : std::string();
}

// A repository with one commit on "main".
fs::path make_repo(const fs::path& dir) {
  fs::create_directories(dir);
  git(dir, {"init", "-q", "-b", "main"});
  // The identity is set in the repository itself, so the commit works on a machine that has no
  // global git identity.
  git(dir, {"config", "user.email", "t@example.com"});
  git(dir, {"config", "user.name", "t"});
  std::ofstream(dir / "a.txt") << "a\n";
  git(dir, {"add", "a.txt"});
  git(dir, {"commit", "-q", "-m", "first"});
  // The resolved path is returned because git reports resolved folders; path comparisons would
  // otherwise fail when the temporary folder is reached through a symbolic link.
  return fs::canonical(dir);
}

ProjectGit local_git(const fs::path& repo) {
  auto info = worktree_info_for_path(repo);
  EXPECT_TRUE(info.has_value());
  // An empty record stands in when there are no facts, so the test goes on to report failures
  // instead of reading an empty optional.
  return info.value_or(ProjectGit{});
}

// The rows of repeated letters probe the limit of 32 bytes. Forty letters are cut to 32; 31
// letters, a space and "b" first become 31 letters, "-" and "b", the cut leaves the "-" last, and
// dropping it gives 31. Bytes outside ASCII count as other characters, so an accented last letter
// disappears with its separator.
TEST(WorktreeSlug, Table) {
  struct Case { std::string title, slug; } cases[] = {
      {"Fix: the LOGIN page!!", "fix-the-login-page"},
      {"?!...", ""},
      {"\xc3\xa9\xc3\xa8 caf\xc3\xa9", "caf"},
      {std::string(40, 'a'), std::string(32, 'a')},
      {std::string(31, 'a') + " b", std::string(31, 'a')},
      {"  leading and   spaces ", "leading-and-spaces"},
      {"snake_case 42", "snake-case-42"},
  };
  for (const auto& c : cases) EXPECT_EQ(worktree_slug(c.title), c.slug) << c.title;
}

TEST(WorktreePlan, NumberedLayout) {
  ProjectGit git{"/src/app", "/h/worktrees/app", std::nullopt, "/", "main", {"main"}};
  auto wt = thread_create_worktree(git, 12345678, "Fix bug");
  EXPECT_TRUE(std::regex_match(wt.id, std::regex("wt_[0-9a-f]{32}")));
  // The branch ends in the last six digits of the thread number, 12345678 giving 345678, while the
  // folder below carries the whole number.
  EXPECT_EQ(wt.branch, "mirvane/fix-bug-345678");
  EXPECT_EQ(wt.path, fs::path("/h/worktrees/app/12345678"));
  EXPECT_EQ(wt.repo, fs::path("/src/app"));
  EXPECT_FALSE(wt.checkout_dir);
  // An empty title has an empty slug, and "worktree" takes its place; a number shorter than six
  // digits is used as it is, without padding.
  EXPECT_EQ(thread_create_worktree(git, 7, "").branch, "mirvane/worktree-7");
}

// The planned path is the shared folder, the id and the repository's folder name, joined with the
// host's separator. A trailing separator on the repository is ignored, "/" counts as one even
// where the host uses a backslash, and a root folder, which has no name, becomes "repo".
TEST(WorktreePlan, SharedLayoutUsesTheHostsSeparator) {
  struct Case { std::string repo, sep, name; } cases[] = {
      {"C:\\src\\app\\", "\\", "app"},
      {"C:\\src\\app/", "\\", "app"},
      {"/", "/", "repo"},
      {"/src/app", "/", "app"},
  };
  for (const auto& c : cases) {
    ProjectGit git{c.repo, "W", std::string("S"), c.sep, std::nullopt, {}};
    auto wt = thread_create_worktree(git, 3, "x");
    // The native text is compared because a backslash is an ordinary character in a path here;
    // comparing components would not show which separator was written.
    EXPECT_EQ(wt.path.native(), "S" + c.sep + wt.id + c.sep + c.name) << c.repo;
    // In this layout the branch tag is the last six characters of the id, not digits of the thread
    // number 3.
    EXPECT_EQ(wt.branch, "mirvane/x-" + wt.id.substr(wt.id.size() - 6));
  }
}

TEST(WorktreeEq, IdsThenPaths) {
  Worktree a{"wt_1", "/r", "/p", "b", {}}, b{"wt_2", "/r", "/p/", "c", {}};
  // The ids differ, so the paths decide, and "/p" equals "/p/" despite the trailing slash.
  EXPECT_TRUE(worktree_eq(a, b));
  Worktree c{"wt_1", "/r", "/q", "b", {}};
  EXPECT_TRUE(worktree_eq(a, c));
  Worktree d{"", "/r", "/p", "b", {}}, e{"", "/r", "/q", "b", {}};
  // One empty id is enough to fall back to the paths.
  EXPECT_TRUE(worktree_eq(d, b));
  // Two empty ids do not count as equal; otherwise every pair of records in the older layout would
  // be the same worktree.
  EXPECT_FALSE(worktree_eq(d, e));
}

TEST(WorktreeRebase, UnderTheRepositoryOnly) {
  Worktree wt{"", "/src/app", "/wt/1", "b", {}};
  EXPECT_EQ(worktree_rebase_path(wt, "/src/app/lib/x.cc"), fs::path("/wt/1/lib/x.cc"));
  EXPECT_EQ(worktree_rebase_path(wt, "/src/app"), fs::path("/wt/1"));
  EXPECT_EQ(worktree_rebase_path(wt, "/src/other"), fs::path("/wt/1"));
  // The match goes by whole path components: "/src/application" begins with the text "/src/app"
  // but lies outside it.
  EXPECT_EQ(worktree_rebase_path(wt, "/src/application"), fs::path("/wt/1"));
  // ".." must not lead out of the worktree.
  EXPECT_EQ(worktree_rebase_path(wt, "/src/app/../../etc/passwd"), fs::path("/wt/1"));
  EXPECT_EQ(worktree_rebase_path(wt, "/src/app/lib/../x"), fs::path("/wt/1/x"));
}

// The record holds the real folder while the path goes through a link to it, so comparing the two
// as text would find no common prefix and lose "lib".
TEST(WorktreeRebase, ThroughASymbolicLink) {
  TempHome home;
  auto repo = home.root() / "repo";
  fs::create_directories(repo / "lib");
  fs::create_directory_symlink(repo, home.root() / "link");
  Worktree wt{"", repo, "/wt/1", "b", {}};
  EXPECT_EQ(worktree_rebase_path(wt, home.root() / "link" / "lib"), fs::path("/wt/1/lib"));
}

TEST(WorktreeGit, PlanPrepareCreateRemove) {
  TempHome home;
  auto repo = make_repo(home.root() / "app");
  auto info = local_git(repo);
  EXPECT_EQ(info.branch, "main");
  EXPECT_EQ(info.branches, std::vector<std::string>{"main"});
  for (bool shared : {true, false}) {
    auto git_facts = info;
    // Without a shared folder the plan falls back to the numbered layout, so the loop takes both
    // layouts through the same life cycle. The second round can reuse thread 42 because the first
    // has removed its checkout and branch.
    if (!shared) git_facts.shared_worktrees.reset();
    auto wt = thread_create_worktree(git_facts, 42, "Add tests");
    // The added "." shows that the project folder need not be spelled as the record spells the
    // repository.
    ASSERT_TRUE(worktree_prepare(wt, repo / ".").ok()) << shared;
    ASSERT_TRUE(worktree_add_locked(wt, std::nullopt).ok());
    EXPECT_TRUE(fs::exists(wt.path / "a.txt"));
    EXPECT_EQ(git(wt.path, {"rev-parse", "--abbrev-ref", "HEAD"}), wt.branch + "\n");
    // A second add finds the registered worktree and reuses it.
    EXPECT_TRUE(worktree_add_locked(wt, std::nullopt).ok());
    EXPECT_EQ(worktree_rebase_path(wt, repo / "a.txt"), wt.path / "a.txt");
    ASSERT_TRUE(worktree_remove_locked(wt).ok());
    EXPECT_FALSE(fs::exists(wt.path));
    EXPECT_EQ(git(repo, {"branch", "--list", wt.branch}), "");
  }
  EXPECT_EQ(worktree_checkout_dir(repo, 42), home.home() / "worktrees" / "app" / "42");
}

TEST(WorktreeGit, AHangingGitIsStoppedAndTheLockReleased) {
  TempHome home;
  auto repo = make_repo(home.root() / "app");
  // Git runs no hook of the repository's; what hangs is git itself, opening
  // sparse-checkout patterns that are a pipe nobody writes, as a file on a
  // stalled network mount would.
  git(repo, {"config", "core.sparseCheckout", "true"});
  const fs::path patterns = repo / ".git" / "info" / "sparse-checkout";
  fs::create_directories(patterns.parent_path());
  ASSERT_EQ(::mkfifo(patterns.c_str(), 0600), 0);
  auto wt = thread_create_worktree(local_git(repo), 7, "Hangs");
  GitLimits limits;
  // Only the limit for work on the checkout is shortened; the other limits keep their defaults.
  limits.work_tree = std::chrono::seconds(2);

  std::promise<base::Status> result;
  auto answer = result.get_future();
  // The call runs on a thread of its own so that the test can bound its wait; made directly, a git
  // that is never stopped would block the whole test run.
  std::thread adding([&] { result.set_value(worktree_add_locked(wt, std::nullopt, limits)); });
  // The wait of 120 s is far above the limit of 2 s, so a slow machine does not fail the test. On
  // a timeout the pipe must be fed before the join below, which would otherwise never return.
  if (answer.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
    ADD_FAILURE() << "the hanging git was not stopped";
    // Opened for writing, the pipe lets git go on.
    std::ofstream(patterns) << "/*\n";
  }
  adding.join();
  auto added = answer.get();
  ASSERT_FALSE(added.ok());
  EXPECT_EQ(added.error().message(),
            "Cannot create the worktree: git worktree add did not finish within 2 s and was "
            "stopped");

  // The lock is free again: the next worktree operation runs.
  fs::remove(patterns);
  // Sparse checkout is switched off again because its patterns file is gone and the next checkout
  // has to contain the ordinary files.
  git(repo, {"config", "core.sparseCheckout", "false"});
  (void)git_command_output(repo, {"worktree", "prune"});
  auto next = thread_create_worktree(local_git(repo), 8, "After");
  EXPECT_TRUE(worktree_add_locked(next, std::nullopt).ok());
  EXPECT_TRUE(worktree_remove_locked(next).ok());
}

TEST(WorktreeGit, ExistingBranchAndStartBranch) {
  TempHome home;
  auto repo = make_repo(home.root() / "app");
  // The file f.txt exists only on "feature", and the main checkout goes back to "main" afterwards,
  // so the presence of f.txt in a worktree tells which commit it started from.
  git(repo, {"checkout", "-q", "-b", "feature"});
  std::ofstream(repo / "f.txt") << "f\n";
  git(repo, {"add", "f.txt"});
  git(repo, {"commit", "-q", "-m", "feature"});
  git(repo, {"checkout", "-q", "main"});
  auto wt = thread_create_worktree(local_git(repo), 1, "From feature");
  ASSERT_TRUE(worktree_add_locked(wt, std::string("feature")).ok());
  EXPECT_TRUE(fs::exists(wt.path / "f.txt"));
  // The feature commit is not on main: removal keeps the unmerged branch.
  ::testing::internal::CaptureStderr();
  // The removal takes two steps, and only the second fails: the checkout goes, then git refuses to
  // delete a branch with unmerged commits. The status is therefore a failure even though the
  // folder is gone.
  EXPECT_FALSE(worktree_remove_locked(wt).ok());
  // Taking the captured text also ends the capture; its content is not checked here.
  mirvane::testing::without_log_stamps(::testing::internal::GetCapturedStderr());
  EXPECT_FALSE(fs::exists(wt.path));
  EXPECT_NE(git(repo, {"branch", "--list", wt.branch}), "");
  // The branch exists now: adding again checks it out without "-b", from
  // the branch itself, whatever start branch is given.
  ASSERT_TRUE(worktree_add_locked(wt, std::string("main")).ok());
  EXPECT_TRUE(fs::exists(wt.path / "f.txt"));
  auto fresh = thread_create_worktree(local_git(repo), 2, "From head");
  // With no start branch the new branch begins at the repository's HEAD, which is "main" here.
  ASSERT_TRUE(worktree_add_locked(fresh, std::nullopt).ok());
  EXPECT_FALSE(fs::exists(fresh.path / "f.txt"));
}

TEST(WorktreeGit, StrayFolderAtThePlannedPathIsNotAWorktree) {
  TempHome home;
  auto repo = make_repo(home.root() / "app");
  auto wt = thread_create_worktree(local_git(repo), 5, "stray");
  // The folder is left empty on purpose. Git itself accepts an existing empty folder as a target,
  // so the refusal has to come from worktree_add_locked, which wants a registered worktree there.
  fs::create_directories(wt.path);
  auto r = worktree_add_locked(wt, std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().message().starts_with("Cannot create the worktree: ")) << r.error().message();
  // A worktree of the same folder on another branch does not pass either.
  fs::remove(wt.path);
  git(repo, {"worktree", "add", "-q", "-b", "other", wt.path.native()});
  EXPECT_FALSE(worktree_add_locked(wt, std::nullopt).ok());
}

TEST(WorktreeGit, RemoveCheckedKeepsCheckoutsThisProgramDidNotMake) {
  TempHome home;
  auto repo = make_repo(home.root() / "app");
  auto planned = thread_create_worktree(local_git(repo), 12, "own");
  // Real checkouts a received record could name: outside the worktrees
  // folder, and at the planned folder but on a branch not of this program.
  Worktree outside{"", repo, home.root() / "elsewhere", "mirvane/elsewhere-13", std::nullopt};
  // This record differs from an acceptable one in its branch only: the id is cleared as in the
  // older layout, the path is the numbered folder of thread 14, and the branch even ends in 14 but
  // lacks "mirvane/".
  Worktree numbered = thread_create_worktree(local_git(repo), 14, "x");
  numbered.id.clear();
  numbered.path = worktree_checkout_dir(repo, 14);
  numbered.branch = "feature-14";
  for (const Worktree* wt : {&outside, &numbered}) {
    SCOPED_TRACE(wt->path.string());
    // Git registers both checkouts for real, so a plain removal would succeed; only the check of
    // the record stands between the call and the folder.
    git(repo, {"worktree", "add", "-q", "-b", wt->branch, wt->path.native()});
    ::testing::internal::CaptureStderr();
    auto r = worktree_remove_checked(*wt);
    auto err = mirvane::testing::without_log_stamps(::testing::internal::GetCapturedStderr());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "Invalid worktree for this project");
    EXPECT_TRUE(err.starts_with("mirvane: kept worktree " + wt->path.string())) << err;
    EXPECT_TRUE(fs::exists(wt->path / "a.txt"));
    // The format option prints the bare name; the default listing puts a "+" before a branch that
    // is checked out in another worktree.
    EXPECT_EQ(git(repo, {"branch", "--list", "--format=%(refname:short)", wt->branch}), wt->branch + "\n");
  }
  // The counterpart: a checkout made from a planned record passes the same check and is removed.
  ASSERT_TRUE(worktree_add_locked(planned, std::nullopt).ok());
  ASSERT_TRUE(worktree_remove_checked(planned).ok());
  EXPECT_FALSE(fs::exists(planned.path));
}

TEST(WorktreeGit, LockedWorktreeIsKeptAndReported) {
  TempHome home;
  auto repo = make_repo(home.root() / "app");
  auto wt = thread_create_worktree(local_git(repo), 9, "locked");
  ASSERT_TRUE(worktree_add_locked(wt, std::nullopt).ok());
  // Git refuses to remove a locked worktree, which gives a failure that leaves the checkout in
  // place.
  git(repo, {"worktree", "lock", wt.path.native()});
  ::testing::internal::CaptureStderr();
  auto r = worktree_remove_locked(wt);
  auto err = mirvane::testing::without_log_stamps(::testing::internal::GetCapturedStderr());
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(fs::exists(wt.path));
  EXPECT_TRUE(err.starts_with("mirvane: kept worktree " + wt.path.string() + " (" + wt.branch + "): "))
      << err;
}

TEST(WorktreeGit, RemovedByHandPrunesAndDeletesTheBranch) {
  TempHome home;
  auto repo = make_repo(home.root() / "app");
  auto wt = thread_create_worktree(local_git(repo), 11, "gone");
  ASSERT_TRUE(worktree_add_locked(wt, std::nullopt).ok());
  // Deleting the folder leaves git's registration behind, and git will not delete a branch it
  // still believes to be checked out. The stale entry has to be pruned before the branch can go.
  fs::remove_all(wt.path);
  ASSERT_TRUE(worktree_remove_locked(wt).ok());
  EXPECT_EQ(git(repo, {"branch", "--list", wt.branch}), "");
}

TEST(WorktreeGit, UnmergedBranchGivesGitsError) {
  TempHome home;
  auto repo = make_repo(home.root() / "app");
  auto wt = thread_create_worktree(local_git(repo), 12, "work");
  ASSERT_TRUE(worktree_add_locked(wt, std::nullopt).ok());
  std::ofstream(wt.path / "b.txt") << "b\n";
  git(wt.path, {"add", "b.txt"});
  git(wt.path, {"commit", "-q", "-m", "work"});
  ::testing::internal::CaptureStderr();
  // The git helper is called directly, so git's own wording can be checked. The commit made in the
  // worktree is on no other branch, which is why deleting the branch fails.
  auto r = git_worktree_remove(repo, wt.path, wt.branch);
  mirvane::testing::without_log_stamps(::testing::internal::GetCapturedStderr());
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message().find("not fully merged"), std::string::npos) << r.error().message();
}

TEST(WorktreePrepare, Checks) {
  TempHome home;
  auto repo = make_repo(home.root() / "app");
  auto shared = thread_create_worktree(local_git(repo), 42, "x");
  auto info = local_git(repo);
  info.shared_worktrees.reset();
  // Twelve digits make the tag unambiguous: the last six are 654321 and the first six 123456, so a
  // tag cut from the wrong end is caught further down.
  auto numbered = thread_create_worktree(info, 123456654321, "x");
  ASSERT_TRUE(worktree_prepare(shared, repo).ok());
  ASSERT_TRUE(worktree_prepare(numbered, repo).ok());
  auto old = numbered;
  old.id.clear();
  EXPECT_TRUE(worktree_prepare(old, repo).ok());

  // The exact message is required, so a record refused for another reason, such as a project
  // without a repository, does not count.
  auto bad = [&](Worktree wt) {
    auto r = worktree_prepare(wt, repo);
    return !r.ok() && r.error().message() == "Invalid worktree for this project";
  };
  auto short_id = shared;
  short_id.id.pop_back();
  EXPECT_TRUE(bad(short_id));
  auto upper_id = shared;
  upper_id.id[5] = 'A';
  EXPECT_TRUE(bad(upper_id));
  auto wrong_tag = numbered;
  wrong_tag.branch = "mirvane/x-123456";
  EXPECT_TRUE(bad(wrong_tag));
  auto upper_branch = numbered;
  upper_branch.branch = "mirvane/X-654321";
  EXPECT_TRUE(bad(upper_branch));
  auto no_prefix = numbered;
  no_prefix.branch = "x-654321";
  EXPECT_TRUE(bad(no_prefix));
  auto other_repo = shared;
  other_repo.repo = home.root();
  EXPECT_TRUE(bad(other_repo));
  auto outside = numbered;
  // The last folder is the right thread number; only its parent is wrong, so matching the final
  // name alone would not do.
  outside.path = home.root() / "elsewhere" / "123456654321";
  EXPECT_TRUE(bad(outside));
  auto dotdot = shared;
  // The path starts with the planned folder and then climbs out of it, so a prefix test on the raw
  // text would accept it.
  dotdot.path = shared.path / ".." / ".." / ".." / "x";
  EXPECT_TRUE(bad(dotdot));

  TempHome other;
  fs::create_directories(other.root() / "plain");
  auto r = worktree_prepare(shared, other.root() / "plain");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "The project is not a Git repository");
}

TEST(GitQueries, StatusAndToplevel) {
  TempHome home;
  auto repo = make_repo(home.root() / "app");
  std::ofstream(repo / "a.txt") << "changed\n";
  std::ofstream(repo / "new.txt") << "n\n";
  std::ofstream(repo / "added.txt") << "n\n";
  git(repo, {"add", "added.txt"});
  // The file was changed before the move, so git reports a rename in the index together with a
  // change in the checkout. The rename wins, and only the new name gets an entry.
  git(repo, {"mv", "a.txt", "b.txt"});
  auto st = git_repo_and_branch(std::nullopt, repo);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->branch, "main");
  EXPECT_EQ(st->changes.at(repo / "new.txt"), GitChange::Untracked);
  EXPECT_EQ(st->changes.at(repo / "added.txt"), GitChange::Added);
  EXPECT_EQ(st->changes.at(repo / "b.txt"), GitChange::Renamed);
  EXPECT_EQ(st->changes.count(repo / "a.txt"), 0u);
  fs::create_directories(home.root() / "plain");
  EXPECT_FALSE(git_toplevel(home.root() / "plain"));
  EXPECT_FALSE(git_repo_and_branch(std::nullopt, home.root() / "plain"));
  EXPECT_FALSE(worktree_info_for_path(home.root() / "plain"));
}

TEST(GitQueries, StatusLetters) {
  using namespace std::literals;
  // Records end in a NUL, hence the string literal with the "s" suffix, which keeps the embedded
  // ones. A rename takes two records, the new name and then the old, so "old" must not be read as
  // an entry. "AM" counts as added, "DD" as a conflict like "UU", and the final "x" is too short
  // to be a record and is dropped.
  std::string out = "R  new\0old\0?? u\0UU c\0AM a\0 M m\0 D d\0DD dd\0x\0"s;
  auto ch = parse_git_status_z(out, "/t");
  std::map<fs::path, GitChange> want = {
      {"/t/new", GitChange::Renamed}, {"/t/u", GitChange::Untracked},
      {"/t/c", GitChange::Conflicted}, {"/t/a", GitChange::Added},
      {"/t/m", GitChange::Modified}, {"/t/d", GitChange::Deleted},
      {"/t/dd", GitChange::Conflicted}};
  EXPECT_EQ(ch, want);
}

TEST(GitPaths, RepoFolderName) {
  // A root or an empty path has no last component, so the fixed name "repo" is used; a trailing
  // slash does not hide the name.
  EXPECT_EQ(repo_folder_name("/"), "repo");
  EXPECT_EQ(repo_folder_name("/src/app"), "app");
  EXPECT_EQ(repo_folder_name("/src/app/"), "app");
  EXPECT_EQ(repo_folder_name(""), "repo");
}

TEST(GitRun, MissingGitIsReported) {
  // The working folder does not exist, so the run yields an error with its own prefix and no git
  // output.
  auto r = git_command_output("/nonexistent-folder-for-git", {"status"});
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().message().starts_with("cannot run git: ")) << r.error().message();
}

}  // namespace
}  // namespace mirvane::core
