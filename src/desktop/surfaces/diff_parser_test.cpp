/*
 * Checks the parser in two ways. The first tests feed it fixed diffs and compare names, line
 * numbers, counts and exact error messages. The last builds a real repository, parses the working
 * diff made from it and compares each file's counts with git's own numstat output. The helpers
 * write files, run git and read numstat records into a map that serves as the expected result.
 */
#include "desktop/surfaces/diff_parser.h"

#include "core/links/exec/git_working_diff.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <map>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;

// One text with five files: an edit, a pure rename, a new binary file, a deletion and a new file
// with a quoted name. Parsing them together also shows that no state leaks from one file into the
// next.
TEST(DiffParser, GitHeadersHunksAndLineNumbers) {
  const std::string text =
      "diff --git a/src/a.cpp b/src/a.cpp\n"
      "index 1111111..2222222 100644\n"
      "--- a/src/a.cpp\n"
      "+++ b/src/a.cpp\n"
      "@@ -1,3 +1,3 @@ int main()\n"
      " one\n"
      "--- a line that starts with two dashes\n"
      "+two\n"
      " three\n"
      "\\ No newline at end of file\n"
      "diff --git a/old name.txt b/new name.txt\n"
      "similarity index 100%\n"
      "rename from old name.txt\n"
      "rename to new name.txt\n"
      "diff --git a/img.png b/img.png\n"
      "new file mode 100644\n"
      "index 0000000..3333333\n"
      "Binary files /dev/null and b/img.png differ\n"
      "diff --git a/gone b/gone\n"
      "deleted file mode 100644\n"
      "--- a/gone\n"
      "+++ /dev/null\n"
      "@@ -1 +0,0 @@\n"
      "-bye\n"
      "diff --git \"a/\\303\\251t\\303\\251.txt\" \"b/\\303\\251t\\303\\251.txt\"\n"
      "new file mode 100644\n"
      "--- /dev/null\n"
      "+++ \"b/\\303\\251t\\303\\251.txt\"\n"
      "@@ -0,0 +1,2 @@\n"
      "+x\n"
      "+\n";
  auto files = parse_unified_diff(text);
  ASSERT_TRUE(files) << files.error().message();
  ASSERT_EQ(files->size(), 5u);
  const auto& a = (*files)[0];
  EXPECT_EQ(a.path, "src/a.cpp");
  EXPECT_EQ(a.status, DiffFileStatus::Modified);
  EXPECT_EQ(a.added, 1u);
  EXPECT_EQ(a.deleted, 1u);
  ASSERT_EQ(a.hunks.size(), 1u);
  const auto& lines = a.hunks[0].lines;
  // The header "-1,3 +1,3" is met by two context lines, one deleted and one added. The marker
  // after them makes no fifth line; it sets no_newline on the last.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1].kind, DiffLineKind::Deleted);
  // Only the first dash is the marker, so the text keeps the other two. The hunk's counts stop
  // this line from being read as a file header.
  EXPECT_EQ(lines[1].text, "-- a line that starts with two dashes");
  EXPECT_EQ(lines[1].old_line, 2u);
  EXPECT_EQ(lines[2].new_line, 2u);
  EXPECT_EQ(lines[3].old_line, 3u);
  EXPECT_TRUE(lines[3].no_newline);

  EXPECT_EQ((*files)[1].path, "new name.txt");
  EXPECT_EQ((*files)[1].old_path, std::optional<std::string>("old name.txt"));
  EXPECT_EQ((*files)[1].status, DiffFileStatus::Renamed);
  EXPECT_TRUE((*files)[1].hunks.empty());

  EXPECT_EQ((*files)[2].path, "img.png");
  EXPECT_TRUE((*files)[2].binary);
  EXPECT_EQ((*files)[2].status, DiffFileStatus::Added);
  EXPECT_EQ((*files)[2].binary_notice, "Binary files /dev/null and b/img.png differ");

  EXPECT_EQ((*files)[3].path, "gone");
  EXPECT_EQ((*files)[3].status, DiffFileStatus::Deleted);
  EXPECT_EQ((*files)[3].deleted, 1u);

  // The octal escapes 303 and 251 are the bytes C3 and A9, which are "é" in UTF-8.
  EXPECT_EQ((*files)[4].path, "\xc3\xa9t\xc3\xa9.txt");
  // A bare "+" is an added empty line and counts too.
  EXPECT_EQ((*files)[4].added, 2u);
  EXPECT_EQ((*files)[4].hunks[0].lines[0].new_line, 1u);
}

// With "+0,0" the hunk ends after its three deleted lines, so the "diff --git" that follows must
// open a second file rather than be taken as hunk text.
TEST(DiffParser, EmptiedFileThenNewFile) {
  auto files = parse_unified_diff(
      "diff --git a/top.txt b/top.txt\nindex de98044..e69de29 100644\n--- a/top.txt\n+++ b/top.txt\n"
      "@@ -1,3 +0,0 @@\n-a\n-b\n-c\n"
      "diff --git a/d/new.txt b/d/new.txt\nnew file mode 100644\nindex 0000000..3e75765\n"
      "--- /dev/null\n+++ b/d/new.txt\n@@ -0,0 +1 @@\n+new\n");
  ASSERT_TRUE(files) << files.error().message();
  ASSERT_EQ(files->size(), 2u);
  EXPECT_EQ((*files)[0].deleted, 3u);
  ASSERT_EQ((*files)[1].hunks.size(), 1u);
  EXPECT_EQ((*files)[1].added, 1u);
}

// Without "diff --git" lines, the second "---" has to open the second file. The dates after the
// tabs are cut from the names, and the carriage return stays in the line's text.
TEST(DiffParser, EmptyAndPlainUnifiedDiffs) {
  auto none = parse_unified_diff("");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  auto plain = parse_unified_diff(
      "some preamble\n"
      "--- a.txt\t2024-01-01\n"
      "+++ a.txt\t2024-01-02\n"
      "@@ -1 +1 @@\n"
      "-a\r\n"
      "+b\r\n"
      "--- b.txt\n"
      "+++ b.txt\n"
      "@@ -1,0 +2 @@\n"
      "+c\n");
  ASSERT_TRUE(plain) << plain.error().message();
  ASSERT_EQ(plain->size(), 2u);
  EXPECT_EQ((*plain)[0].path, "a.txt");
  EXPECT_EQ((*plain)[0].hunks[0].lines[0].text, "a\r");
  EXPECT_EQ((*plain)[1].hunks[0].lines[0].new_line, 2u);
}

TEST(DiffParser, BadDiffsNameTheLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ nonsense @@\n", "line 4: malformed hunk header"},
      {"diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -1,2 +1,2 @@\n a\n", "line 5: hunk ends early"},
      {"diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -1 +1 @@\n*a\n", "line 5: line does not fit its hunk"},
      {"diff --git a/x b/x\n--- a/x\nrubbish\n", "line 3: expected \"+++\" after \"---\""},
      {"diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -1 +1 @@\n-a\n+b\nstray\n", "line 7: text after a hunk"},
      {"--- /dev/null\n+++ /dev/null\n", "line 2: both sides are /dev/null"},
  };
  for (const auto& [text, error] : cases) {
    auto r = parse_unified_diff(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().message(), error);
  }
}

// -------------------------------------------- against git in a real repo

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  // The temporary stream is closed at the end of the statement, so the content is on disk before
  // the next git command runs. Binary mode writes the bytes unchanged.
  std::ofstream(p, std::ios::binary) << text;
}

// Runs a git subcommand in dir and returns its output. The identity is given on the command line,
// so commits work without any git configuration. Exit status and error output are ignored, so a
// failed command shows up only as missing output. The folder goes in single quotes and must not
// contain one.
std::string sh(const fs::path& dir, const std::string& cmd) {
  const std::string full = "cd '" + dir.string() +
                           "' && git -c user.name=t -c user.email=t@t -c init.defaultBranch=main " +
                           cmd + " 2>/dev/null";
  std::string out;
  if (FILE* p = popen(full.c_str(), "r")) {
    std::array<char, 4096> buf{};
    // Reading by size keeps the NUL bytes that "-z" output uses as separators.
    std::size_t n = 0;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    pclose(p);
  }
  return out;
}

// path -> (added, deleted), "-" counts as binary.
using Counts = std::map<std::string, std::pair<std::string, std::string>>;

// "git diff --numstat -z" records: counts, then the path, or for a rename
// an empty path and the old and new names.
void read_numstat(const std::string& out, Counts& counts) {
  std::size_t pos = 0;
  while (pos < out.size()) {
    const auto tab1 = out.find('\t', pos);
    const auto tab2 = out.find('\t', tab1 + 1);
    if (tab1 == std::string::npos || tab2 == std::string::npos) break;
    const auto added = out.substr(pos, tab1 - pos), deleted = out.substr(tab1 + 1, tab2 - tab1 - 1);
    auto nul = out.find('\0', tab2 + 1);
    std::string path = out.substr(tab2 + 1, nul - tab2 - 1);
    pos = nul + 1;
    // A plain record is "2", tab, "1", tab, "mod.txt", NUL. In a rename the path is empty and two
    // names follow, each ended by a NUL. The old one is skipped, so both forms are stored under
    // the new name, which is what the parser gives as path.
    if (path.empty()) {
      pos = out.find('\0', pos) + 1;  // old name
      nul = out.find('\0', pos);
      path = out.substr(pos, nul - pos);
      pos = nul + 1;
    }
    counts[path] = {added, deleted};
  }
}

TEST(DiffParser, CountsMatchGitNumstat) {
  testing::TempDir dir;
  const auto repo = dir.path();
  sh(repo, "init -q");
  std::string many;
  for (int i = 0; i < 400; ++i) many += "line " + std::to_string(i) + "\n";
  write(repo / "mod.txt", many);
  write(repo / "old.txt", many);
  // The length is passed because the text begins with a NUL, where a plain C string would end.
  write(repo / "bin.dat", std::string("\0\1\2binary", 9));
  write(repo / "del.txt", "a\nb\n");
  write(repo / "space name.txt", "x\n");
  sh(repo, "add -A");
  sh(repo, "commit -qm first");
  std::string edited = many;
  // One line replaced and one appended give 2 added and 1 deleted. The appended "tail" has no
  // newline, so the diff carries the marker as well.
  edited.replace(edited.find("line 10\n"), 8, "ten\n");
  edited += "tail";
  write(repo / "mod.txt", edited);
  sh(repo, "mv old.txt renamed.txt");
  // The new file keeps all 400 old lines and adds one, close enough for git to pair the two as a
  // rename.
  write(repo / "renamed.txt", many + "more\n");
  write(repo / "bin.dat", std::string("\0\3\4other", 9));
  fs::remove(repo / "del.txt");
  write(repo / "space name.txt", "y\n");
  // These 60 files and large.txt make 61 untracked ones, more than the 50 names the check below
  // reckons with; large.txt sorts before "new/" and so takes one of the 50.
  for (int i = 0; i < 60; ++i) write(repo / "new" / ("n" + std::to_string(i) + ".txt"), "1\n2\n");
  write(repo / "large.txt", std::string(600 * 1024, 'z'));

  auto text = core::git_working_diff(std::nullopt, repo);
  ASSERT_TRUE(text);
  auto files = parse_unified_diff(*text);
  ASSERT_TRUE(files) << files.error().message();

  Counts expected;
  read_numstat(sh(repo, "diff HEAD --numstat -z"), expected);
  std::size_t untracked = 0;
  for (const auto& f : *files) {
    // Nothing new was staged under an unrelated name, so Added here means untracked. "git diff
    // HEAD" leaves such files out, and each is compared with /dev/null instead.
    if (f.status != DiffFileStatus::Added) continue;
    ++untracked;
    read_numstat(sh(repo, "diff --no-index --numstat -z -- /dev/null '" + f.path + "'"), expected);
  }
  EXPECT_EQ(untracked, 49u);  // 50 names, large.txt among them but too big
  // Equal sizes catch a file that git lists and the parser lacks; the lookup below catches the
  // reverse.
  ASSERT_EQ(files->size(), expected.size());
  for (const auto& f : *files) {
    const auto it = expected.find(f.path);
    ASSERT_NE(it, expected.end()) << f.path;
    if (it->second.first == "-") {
      EXPECT_TRUE(f.binary) << f.path;
      continue;
    }
    EXPECT_EQ(std::to_string(f.added), it->second.first) << f.path;
    EXPECT_EQ(std::to_string(f.deleted), it->second.second) << f.path;
  }
  std::map<std::string, DiffFileStatus> status;
  // Reading a missing path with [] would insert Added, the enum's zero value, so the three checks
  // below fail if their file is absent. For large.txt count is used, which inserts nothing.
  for (const auto& f : *files) status[f.path] = f.status;
  EXPECT_EQ(status["renamed.txt"], DiffFileStatus::Renamed);
  EXPECT_EQ(status["del.txt"], DiffFileStatus::Deleted);
  EXPECT_EQ(status["space name.txt"], DiffFileStatus::Modified);
  EXPECT_EQ(status.count("large.txt"), 0u);
}

}  // namespace
}  // namespace mirvane::desktop
