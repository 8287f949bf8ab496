// The uncommitted-changes diff on real repositories, a hostile one among
// them.
#include "core/links/fs_ops/git_diff.h"

#include "base/files.h"
#include "platform/process.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace mirvane::core {
namespace {

namespace fs = std::filesystem;

// Runs real git in temporary repositories and checks the text that git_diff_with_untracked
// returns. One test leads a folder from no repository over a first commit to changes that exceed
// the limits; the other plants programs in the repository's configuration and checks that none
// left its mark.
void git(const fs::path& repo, std::vector<std::string> args) {
  platform::ProcessSetup setup;
  // Identity and signing are set per command, so commits work whatever the machine's own git
  // configuration says.
  setup.argv = {"git", "-c", "user.name=t", "-c", "user.email=t@t", "-c", "commit.gpgsign=false"};
  setup.argv.insert(setup.argv.end(), args.begin(), args.end());
  setup.cwd = repo;
  auto r = platform::run_capture(setup, {}, std::chrono::seconds(120));
  // A failed ASSERT leaves only this helper; the calling test goes on with the failure recorded.
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->status.code, 0) << r->err;
}

void write(const fs::path& p, std::string_view s) {
  fs::create_directories(p.parent_path());
  ASSERT_TRUE(base::write_file_atomic(p, s).ok());
}

size_t count(const std::string& text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(GitDiff, TrackedThenUntrackedWithinLimits) {
  testing::TempHome home;
  const fs::path repo = home.root() / "repo";
  fs::create_directories(repo);
  // Outside a repository the answer is none, while a clean one below gives an empty text.
  EXPECT_EQ(git_diff_with_untracked(std::nullopt, repo), std::nullopt);
  git(repo, {"init", "-q"});
  // No commit yet: the staged-versus-working-tree diff and the untracked.
  write(repo / "staged.txt", "one\n");
  git(repo, {"add", "staged.txt"});
  write(repo / "staged.txt", "one\ntwo\n");
  auto fresh = git_diff_with_untracked(std::nullopt, repo);
  ASSERT_TRUE(fresh.has_value());
  EXPECT_NE(fresh->find("+two"), std::string::npos) << *fresh;
  // Staged again so that the commit holds both lines and the tree is clean afterwards.
  git(repo, {"add", "staged.txt"});
  git(repo, {"commit", "-qm", "c"});
  EXPECT_EQ(git_diff_with_untracked(std::nullopt, repo), "");
  write(repo / "staged.txt", "changed\n");
  write(repo / ".gitignore", "ignored.txt\n");
  write(repo / "ignored.txt", "no\n");
  // 512 * 1024 is 524288, so this file is just within the limit and the next one a byte over it.
  write(repo / "max.bin", std::string(524288, 'a'));
  write(repo / "over.bin", std::string(524289, 'a'));
  // Numbering from 100 keeps all names at three digits, so that their sorted order is also their
  // numeric order.
  for (int i = 0; i < 60; ++i) write(repo / "new" / ("f" + std::to_string(100 + i)), "n\n");
  // Asked from a subfolder, the diff must still cover the whole repository, staged.txt at its top
  // included.
  auto d = git_diff_with_untracked(std::nullopt, repo / "new");
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->find("diff --git a/staged.txt b/staged.txt"), 0u) << d->substr(0, 200);
  EXPECT_EQ(d->find("b/ignored.txt"), std::string::npos);
  EXPECT_EQ(d->find("over.bin"), std::string::npos);
  // The first 50 untracked names in git's order: .gitignore, max.bin (at the
  // size limit exactly) and new/f100 to new/f147.
  EXPECT_EQ(count(*d, "new file mode"), 50u);
  EXPECT_NE(d->find("b/max.bin"), std::string::npos);
  // f147 is the 48th of its kind and, after .gitignore and max.bin, the 50th file. It would drop
  // out if over.bin took up a place.
  EXPECT_NE(d->find("b/new/f147"), std::string::npos);
  EXPECT_EQ(d->find("b/new/f148"), std::string::npos);
}

TEST(GitDiff, RepositoryConfigurationRunsNoProgram) {
  testing::TempHome home;
  const fs::path repo = home.root() / "repo";
  fs::create_directories(repo);
  git(repo, {"init", "-q"});
  write(repo / "a.txt", "old\n");
  git(repo, {"add", "a.txt"});
  git(repo, {"commit", "-qm", "c"});
  // The mark lies outside the repository, so it can never become part of the diff.
  const fs::path mark = home.root() / "ran";
  // What a cloned repository may carry in its own configuration.
  write(repo / "hook.sh", "#!/bin/sh\necho fsmonitor >> " + mark.string() + "\n");
  // Without the execute bit git could not start the script, and the test would prove nothing.
  fs::permissions(repo / "hook.sh", fs::perms::owner_all);
  // Set only after the commit, since the helper's own add and commit could otherwise run the hook
  // and leave the mark.
  git(repo, {"config", "core.fsmonitor", (repo / "hook.sh").string()});
  git(repo, {"config", "diff.external", (repo / "hook.sh").string()});
  git(repo, {"config", "diff.evil.textconv", (repo / "hook.sh").string()});
  // Ties the .txt files to the driver configured above; without it the textconv would not apply to
  // them.
  write(repo / ".gitattributes", "*.txt diff=evil\n");
  write(repo / "a.txt", "new\n");
  write(repo / "b.txt", "untracked\n");
  auto d = git_diff_with_untracked(std::nullopt, repo);
  ASSERT_TRUE(d.has_value());
  EXPECT_NE(d->find("+new"), std::string::npos) << *d;
  EXPECT_NE(d->find("+untracked"), std::string::npos) << *d;
  EXPECT_FALSE(fs::exists(mark)) << base::read_file(mark).value();
}

}  // namespace
}  // namespace mirvane::core
