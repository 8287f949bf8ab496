// Test support: a repository that names a program of its own for every way
// git can be made to start one (hooks, fsmonitor, clean/smudge/process
// filters, one under a driver name with "=", one in a conditional include
// that holds only in a linked worktree's git (the one its checkout runs),
// textconv, a driver's diff command,
// the external diff), each program leaving a mark file named after itself.
//
// The repository is on branch "main" with a branch "other" whose files
// differ, so a checkout rewrites every filtered file; its configuration and
// hooks are planted after both commits, so building it ran none of them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace mirvane::testing {

class PlantedRepo {
 public:
  // Builds the repository in <root>/repo, its programs in <root>/programs,
  // their marks in <root>/marks.
  explicit PlantedRepo(const std::filesystem::path& root)
      : repo_(root / "repo"), programs_(root / "programs"), marks_(root / "marks") {
    namespace fs = std::filesystem;
    fs::create_directories(repo_);
    fs::create_directories(programs_);
    fs::create_directories(marks_);
    const std::string script = R"(set -e
cd ')" + repo_.string() + R"('
g() { git -c user.name=t -c user.email=t@t -c commit.gpgsign=false -c core.hooksPath=/dev/null "$@"; }
g init -q -b main .
printf '*.x filter=x\n*.e filter=a=b\n*.y filter=y\n*.p filter=p\n*.t diff=t\n*.d diff=d\n' > .gitattributes
for f in f.x f.e f.y f.p f.t f.d plain.txt; do echo one > $f; done
g add -A
g commit -qm one
g checkout -q -b other
for f in f.x f.e f.y f.p f.t f.d plain.txt; do echo two > $f; done
g commit -qam two
g checkout -q main
P=')" + programs_.string() + R"('
M=')" + marks_.string() + R"('
prog() { printf '#!/bin/sh\ntouch "%s/%s"\n%s\n' "$M" "$1" "$2" > "$P/$1"; chmod +x "$P/$1"; }
for h in post-checkout reference-transaction post-index-change pre-auto-gc; do
  prog hook-$h 'exit 0'; cp "$P/hook-$h" .git/hooks/$h
done
prog fsmonitor 'exit 1'
for f in x eq y; do prog clean-$f 'cat'; prog smudge-$f 'cat'; done
prog process-p 'exit 1'
prog textconv 'cat "$1"'
prog diff-command 'exit 0'
prog external 'exit 0'
git config core.fsmonitor "$P/fsmonitor"
git config filter.x.clean "$P/clean-x"
git config filter.x.smudge "$P/smudge-x"
git config 'filter.a=b.clean' "$P/clean-eq"
git config 'filter.a=b.smudge' "$P/smudge-eq"
git config filter.p.process "$P/process-p"
git config diff.t.textconv "$P/textconv"
git config diff.d.command "$P/diff-command"
git config diff.external "$P/external"
printf '[filter "y"]\n\tclean = %s/clean-y\n\tsmudge = %s/smudge-y\n' "$P" "$P" > .git/branch.cfg
git config 'includeIf.gitdir:**/worktrees/**.path' branch.cfg
)";
    const fs::path file = root / "plant.sh";
    std::ofstream(file) << script;
    EXPECT_EQ(std::system(("sh '" + file.string() + "' >/dev/null 2>&1").c_str()), 0);
  }

  const std::filesystem::path& repo() const { return repo_; }

  // The programs that left a mark, by name.
  std::vector<std::string> ran() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(marks_))
      names.push_back(e.path().filename().string());
    return names;
  }

  void clear_marks() const {
    for (const auto& e : std::filesystem::directory_iterator(marks_))
      std::filesystem::remove(e.path());
  }

  // Every tracked file changed in the work tree, its size kept (so git must
  // read it, through its clean filter, to see the change), and one new file.
  void change_files() const {
    for (const char* f : {"f.x", "f.e", "f.y", "f.p", "f.t", "f.d", "plain.txt"})
      std::ofstream(repo_ / f) << "six\n";
    std::ofstream(repo_ / "new.x") << "new\n";
  }

 private:
  std::filesystem::path repo_, programs_, marks_;
};

}  // namespace mirvane::testing
