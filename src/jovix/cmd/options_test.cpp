/*
 * Tests the option parser and two helpers from sidecar.h, the secret key file and the loopback
 * check. Parser cases run from a table, each giving either the values expected or the exact error
 * text. The key file tests work on real files in temporary folders and look at content, permission
 * bits and leftovers, then at each step that can fail, told apart by the start of its error.
 */
#include "jovix/cmd/options.h"
#include "jovix/cmd/sidecar.h"

#include "temp_home.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace jovix::cmd {
namespace {

TEST(OptionSet, Forms) {
  struct Case {
    std::vector<std::string> args;
    // These values and watch_off are compared only when error is empty; a failing case leaves them
    // blank.
    std::string db, addr;
    bool watch_off;
    std::string error;  // empty: parses
  };
  // The last two cases show how options end. After "--" the word "-addr" is an ordinary argument,
  // so addr keeps its default; a lone "-" is no option either, so the "-db b" behind it is not
  // read and db stays empty.
  const std::vector<Case> cases = {
      {{}, "", "127.0.0.1:0", false, ""},
      {{"--db", "a.db", "-addr", "127.0.0.1:9"}, "a.db", "127.0.0.1:9", false, ""},
      {{"--db=x=y", "--no-stdin-watch"}, "x=y", "127.0.0.1:0", true, ""},
      {{"-no-stdin-watch=false", "--db", ""}, "", "127.0.0.1:0", false, ""},
      {{"--db", "a", "extra", "--addr", "z"}, "a", "127.0.0.1:0", false, ""},
      {{"--db"}, "", "", false, "flag needs an argument: -db"},
      {{"--port", "1"}, "", "", false, "flag provided but not defined: -port"},
      {{"--no-stdin-watch=maybe"}, "", "", false,
       "invalid boolean value \"maybe\" for -no-stdin-watch"},
      {{"---db", "a"}, "", "", false, "bad flag syntax: ---db"},
      {{"-=x"}, "", "", false, "bad flag syntax: -=x"},
      {{"-port=1"}, "", "", false, "flag provided but not defined: -port"},
      {{"--help"}, "", "", false, "flag: help requested"},
      {{"-h=1"}, "", "", false, "flag: help requested"},
      {{"-db=a", "--", "-addr", "x"}, "a", "127.0.0.1:0", false, ""},
      {{"-no-stdin-watch", "-", "-db", "b"}, "", "127.0.0.1:0", true, ""},
  };
  for (const auto& c : cases) {
    // A new set for each case, since parse() leaves its values behind and would carry them into
    // the next one.
    OptionSet o("sidecar");
    o.text("db", "", "db help");
    o.text("addr", "127.0.0.1:0", "addr help");
    o.flag("no-stdin-watch", "watch help");
    auto got = o.parse(c.args);
    std::string where = c.args.empty() ? "(none)" : c.args[0];
    if (!c.error.empty()) {
      ASSERT_FALSE(got.ok()) << where;
      EXPECT_EQ(got.error().full(), c.error);
      continue;
    }
    ASSERT_TRUE(got.ok()) << where << ": " << got.error().full();
    EXPECT_EQ(o.get("db"), c.db) << where;
    EXPECT_EQ(o.get("addr"), c.addr) << where;
    EXPECT_EQ(o.is_set("no-stdin-watch"), c.watch_off) << where;
  }
}

std::string slurp(const std::filesystem::path& p) {
  std::ifstream f(p);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

mode_t mode_of(const std::filesystem::path& p) {
  // Zeroed first, so a failed stat gives mode 0, which matches none of the modes expected below.
  // The mask drops the file type bits.
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(SecretFile, CreatedOnceKeptAfterwardsBlankReplaced) {
  mirvane::testing::TempDir home;
  const auto dir = home.path() / "new" / "keys";
  const auto file = dir / "secret.key";
  auto first = load_or_create_secret_file(file);
  ASSERT_TRUE(first.ok()) << first.error().full();
  // 64 lowercase hex digits, which is 32 bytes of key. The file holds one newline more than the
  // returned text.
  EXPECT_TRUE(std::regex_match(*first, std::regex("[0-9a-f]{64}")));
  EXPECT_EQ(slurp(file), *first + "\n");
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(mode_of(dir), 0700u);
  // Both missing folder levels must be private, not just the one that holds the key.
  EXPECT_EQ(mode_of(home.path() / "new"), 0700u);

  auto again = load_or_create_secret_file(file);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *first);

  // A key written by hand is used as it stands, without white space.
  { std::ofstream(file) << "  my key text \n\n"; }
  // Only the outer white space goes; the spaces inside the text belong to the key.
  EXPECT_EQ(*load_or_create_secret_file(file), "my key text");

  // A blank file, even one with a wide mode, becomes a fresh private key.
  { std::ofstream(file) << " \n\t\n"; }
  ::chmod(file.c_str(), 0666);
  auto fresh = load_or_create_secret_file(file);
  ASSERT_TRUE(fresh.ok());
  EXPECT_NE(*fresh, *first);
  EXPECT_EQ(slurp(file), *fresh + "\n");
  // The 0666 of the blank file must not carry over to the file that now holds a real key.
  EXPECT_EQ(mode_of(file), 0600u);
  // No temporary file is left beside it.
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir)) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST(SecretFile, Failures) {
  mirvane::testing::TempDir home;
  // A missing file whose folder cannot be made.
  auto no_folder = load_or_create_secret_file("/proc/self/jovix-keys/key");
  // The file counts as missing, so creation goes on to its folder, and /proc takes no new folders
  // even from root.
  ASSERT_FALSE(no_folder.ok());
  EXPECT_TRUE(no_folder.error().full().starts_with("create secret directory: "))
      << no_folder.error().full();

  // A path that cannot be read for another reason than being missing.
  const auto blocker = home.path() / "plain";
  { std::ofstream(blocker) << "x"; }
  // A path through a plain file fails with "not a directory" rather than "no such file", so it
  // must be reported as a read error and not lead to creating a key.
  auto under_file = load_or_create_secret_file(blocker / "key");
  ASSERT_FALSE(under_file.ok());
  EXPECT_TRUE(under_file.error().full().starts_with("read secret file: "))
      << under_file.error().full();

  // A folder exists but cannot be read as a file, so this too is a read error.
  auto folder = load_or_create_secret_file(home.path());
  ASSERT_FALSE(folder.ok());
  EXPECT_TRUE(folder.error().full().starts_with("read secret file: ")) << folder.error().full();
}

// A blank key file that cannot be replaced (immutable, which needs the
// privilege to set) fails at the rename, and the new key's temporary file is
// gone again.
TEST(SecretFile, FailedRenameIsToldApartAndLeavesNoTemporaryFile) {
  mirvane::testing::TempDir home;
  const auto file = home.path() / "secret.key";
  { std::ofstream(file) << "\n"; }
  // This descriptor is kept open across the call under test, because the flag is set and later
  // cleared through it.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  int flags = 0;
  // The current flags are read first and the immutable bit is added to them, so the others
  // survive. If either ioctl fails the test is skipped.
  const bool immutable = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                         (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  if (!immutable) {
    ::close(fd);
    GTEST_SKIP() << "this file system or user cannot make a file immutable";
  }
  auto got = load_or_create_secret_file(file);
  // Cleared before any assertion on the result: a failing ASSERT returns at once, and an immutable
  // file would keep the temporary folder from being removed.
  flags &= ~FS_IMMUTABLE_FL;
  ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  ::close(fd);
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().full().starts_with("rename secret file: ")) << got.error().full();
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(home.path())) names.push_back(e.path().filename());
  // The exact list shows both that the old file is still there and that nothing else is.
  EXPECT_EQ(names, std::vector<std::string>{"secret.key"});
}

TEST(LoopbackHost, Cases) {
  for (const char* h : {"127.0.0.1", "127.8.9.10", "::1", "localhost"})
    EXPECT_TRUE(is_loopback_host(h)) << h;
  for (const char* h : {"", "0.0.0.0", "::", "10.0.0.1", "192.168.1.2", "example.com"})
    EXPECT_FALSE(is_loopback_host(h)) << h;
}

}  // namespace
}  // namespace jovix::cmd
