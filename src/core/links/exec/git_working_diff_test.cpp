/*
 * Runs git_working_diff against real repositories in temporary folders, with no device given, and
 * looks for pieces of the returned text. Each test builds its state through the git helper and
 * write_text, since staged, changed and untracked files differ only in which of the two touched
 * them last. The count helper turns repeated header lines into a number, which is how the limits
 * on untracked files are checked. The order of the setup steps matters: what is written after the
 * last add or commit is what the diff has to show.
 */
#include "core/links/exec/git_working_diff.h"

#include "temp_home.h"
#include "write_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace mirvane::core {
namespace {

namespace fs = std::filesystem;

using testing::write_text;

// Runs through the shell with a fixed identity and branch name, so commits work on a machine
// without any git settings. A failed command ends only this helper: the test is marked as failed
// but goes on with its next line.
void git(const fs::path& dir, const std::string& args) {
  const std::string cmd = "cd '" + dir.string() +
                          "' && git -c user.name=t -c user.email=t@t -c init.defaultBranch=main " +
                          args + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << args;
}

// Steps on by one character after a match, so overlapping matches count too: "aa" is found twice
// in "aaa".
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(GitWorkingDiff, OutsideARepositoryIsNone) {
  testing::TempDir dir;
  EXPECT_FALSE(git_working_diff(std::nullopt, dir.path()));
}

TEST(GitWorkingDiff, TrackedThenBoundedUntracked) {
  testing::TempDir dir;
  const auto repo = dir.path() / "repo";
  fs::create_directories(repo / "sub");
  git(repo, "init -q");
  write_text(repo / "kept.txt", "one\ntwo\n");
  write_text(repo / "old.txt", "moved\n");
  write_text(repo / ".gitignore", "ignored.log\n");
  git(repo, "add -A");
  git(repo, "commit -qm first");
  // Changed after the commit, so this is the tracked change whose diff has to come before the
  // untracked files.
  write_text(repo / "kept.txt", "one\n2\n");
  git(repo, "mv old.txt new.txt");
  write_text(repo / "ignored.log", "x\n");
  // One byte over the limit, the smallest size that has to be left out.
  write_text(repo / "big.txt", std::string(kWorkingDiffUntrackedBytes + 1, 'a'));
  // Names run from f100 to f159, all three digits long, so that git's name order is also the
  // numeric order.
  for (int i = 0; i < 60; ++i) write_text(repo / "u" / ("f" + std::to_string(100 + i)), "n\n");

  // Asked from a folder below the top level, the text covers the whole tree.
  auto text = git_working_diff(std::nullopt, repo / "sub");
  ASSERT_TRUE(text);
  const auto first_untracked = text->find("diff --git a/u/");
  ASSERT_NE(first_untracked, std::string::npos);
  EXPECT_LT(text->find("diff --git a/kept.txt b/kept.txt"), first_untracked);
  EXPECT_NE(text->find("rename to new.txt"), std::string::npos);
  EXPECT_EQ(text->find("ignored.log"), std::string::npos);
  EXPECT_EQ(text->find("\x1b["), std::string::npos);
  // big.txt counts among the first 50 names but is too large to show.
  EXPECT_EQ(text->find("big.txt"), std::string::npos);
  // Fifty names less big.txt leaves 49 files. The rename has no such header line, so only
  // untracked files are counted here.
  EXPECT_EQ(count(*text, "new file mode"), 49u);
  // With big.txt first, f100 to f148 are names 2 to 50, and f149 is the first one past the limit.
  EXPECT_NE(text->find("b/u/f148"), std::string::npos);
  EXPECT_EQ(text->find("b/u/f149"), std::string::npos);
}

TEST(GitWorkingDiff, RepositoryWithoutCommitsDiffsAgainstTheIndex) {
  testing::TempDir dir;
  const auto repo = dir.path();
  git(repo, "init -q");
  write_text(repo / "staged.txt", "a\n");
  git(repo, "add staged.txt");
  // The index holds "a" and the working copy "a" and "b", so a diff against the index shows the
  // single added line.
  write_text(repo / "staged.txt", "a\nb\n");
  write_text(repo / "loose.txt", "c\n");
  auto text = git_working_diff(std::nullopt, repo);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("diff --git a/staged.txt b/staged.txt"), std::string::npos);
  EXPECT_NE(text->find("+b\n"), std::string::npos);
  EXPECT_NE(text->find("+++ b/loose.txt"), std::string::npos);
  // Only loose.txt is new. Against an empty tree staged.txt would be a new file as well and the
  // count would be 2.
  EXPECT_EQ(count(*text, "new file mode"), 1u);
}

// What a cloned repository may carry: a textconv filter, an external diff
// driver and an fsmonitor hook, each a program that leaves a mark. The diff
// view shows the raw change and none of them runs, for tracked and untracked
// files alike.
TEST(GitWorkingDiff, RepositoryConfigurationRunsNoProgram) {
  testing::TempDir dir;
  const auto repo = dir.path() / "repo";
  fs::create_directories(repo);
  git(repo, "init -q");
  write_text(repo / "a.txt", "old\n");
  git(repo, "add a.txt");
  git(repo, "commit -qm first");
  struct Hook {
    const char* key;
    const char* name;
  };
  const Hook hooks[] = {{"diff.evil.textconv", "textconv"}, {"diff.external", "external"},
                        {"core.fsmonitor", "fsmonitor"}};
  for (const auto& h : hooks) {
    const auto script = dir.path() / (std::string(h.name) + ".sh");
    // The mark goes beside the repository, not into it, where it would turn up as one more
    // untracked file. The cat lets a textconv still hand back the file's content.
    write_text(script, "#!/bin/sh\necho " + std::string(h.name) + " >> '" + (dir.path() / "ran").string() +
                      "'\ncat \"$1\"\n");
    fs::permissions(script, fs::perms::owner_all);
    // Set only after the commit, because the plain git calls of the setup are not guarded and
    // could start these programs themselves.
    git(repo, std::string("config ") + h.key + " '" + script.string() + "'");
  }
  write_text(repo / ".gitattributes", "*.txt diff=evil\n");
  write_text(repo / "a.txt", "new\n");
  write_text(repo / "b.txt", "untracked\n");
  auto text = git_working_diff(std::nullopt, repo);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("-old\n+new\n"), std::string::npos) << *text;
  EXPECT_NE(text->find("+untracked\n"), std::string::npos) << *text;
  std::ifstream ran(dir.path() / "ran");
  std::string which((std::istreambuf_iterator<char>(ran)), std::istreambuf_iterator<char>());
  // The file's content names the programs that ran, so a failure tells which of the three was
  // started.
  EXPECT_FALSE(fs::exists(dir.path() / "ran")) << which;
}

TEST(GitWorkingDiff, CleanTreeIsEmptyText) {
  testing::TempDir dir;
  git(dir.path(), "init -q");
  write_text(dir.path() / "a", "a\n");
  git(dir.path(), "add a");
  git(dir.path(), "commit -qm x");
  // A repository with nothing to show gives a text without content, which stays distinct from the
  // none of a folder outside any repository.
  EXPECT_EQ(git_working_diff(std::nullopt, dir.path()), std::optional<std::string>(""));
}

}  // namespace
}  // namespace mirvane::core
