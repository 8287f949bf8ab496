/*
 * Runs read_local_file, save_local_file and local_file_stamp against real files, links, modes and
 * process limits. Each test builds its files in its own temporary folder, acts on them, then reads
 * the bytes back through the helper below or counts the folder's entries to find leftovers. Tests
 * that change a folder's mode or a process limit put it back before they assert on the result.
 */
#include "desktop/editor/local_files.h"

#include "base/files.h"
#include "temp_home.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace mirvane::desktop {
namespace {
namespace fs = std::filesystem;

// The stream is a temporary, so it is flushed and closed when the statement ends and the next line
// sees all the bytes.
void write(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// A failed read becomes a marker text, so a comparison fails with a readable message instead of
// dereferencing an empty result.
std::string read(const fs::path& p) {
  auto r = base::read_file(p);
  return r ? *r : std::string("<unreadable>");
}

TEST(LocalFiles, SizeLimitTypesAndErrors) {
  testing::TempDir dir;
  const fs::path exact = dir.path() / "exact.txt";
  // The limit is inclusive: exactly kMaxOpenBytes still opens, and one byte more, below, is
  // refused.
  write(exact, std::string(kMaxOpenBytes, 'a'));
  LocalRead r = read_local_file(exact);
  EXPECT_TRUE(r.content.is_text());
  EXPECT_EQ(r.content.value().size(), kMaxOpenBytes);
  ASSERT_TRUE(r.stamp);
  EXPECT_EQ(r.stamp->size, kMaxOpenBytes);

  const fs::path over = dir.path() / "over.txt";
  write(over, std::string(kMaxOpenBytes + 1, 'a'));
  EXPECT_EQ(read_local_file(over).content, FileContent::message("File is too large to open (8 MB)"));

  const fs::path empty = dir.path() / "empty";
  write(empty, "");
  EXPECT_EQ(read_local_file(empty).content, FileContent::text(""));

  // A FIFO would block a plain read; a folder is no file either.
  const fs::path fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(read_local_file(fifo).content, FileContent::message("Not a file"));
  EXPECT_EQ(read_local_file(dir.path()).content, FileContent::message("Not a file"));

  const LocalRead missing = read_local_file(dir.path() / "missing");
  EXPECT_FALSE(missing.content.is_text());
  EXPECT_NE(missing.content.value().find("No such file"), std::string::npos);

  // A link is read through.
  fs::create_symlink(empty, dir.path() / "link");
  EXPECT_EQ(read_local_file(dir.path() / "link").content, FileContent::text(""));
  // A character device reports size 0 yet never ends, so a size check alone would not stop this
  // read.
  EXPECT_EQ(read_local_file("/dev/zero").content, FileContent::message("Not a file"));
}

TEST(LocalFiles, SavesReplaceAtomicallyKeepingModeAndLinks) {
  testing::TempDir dir;
  const fs::path target = dir.path() / "real.sh";
  write(target, "old");
  // Set explicitly because the umask shapes the mode at creation; 0750 also differs from what a
  // newly created plain file gets, so a lost mode would show.
  ASSERT_EQ(::chmod(target.c_str(), 0750), 0);
  const fs::path link = dir.path() / "link.sh";
  // The relative target resolves against the link's own folder, not the working directory.
  fs::create_symlink("real.sh", link);

  ASSERT_TRUE(save_local_file(link, "new").ok());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read(target), "new");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  // No temporary file is left behind.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 2u);

  // A missing file is created.
  ASSERT_TRUE(save_local_file(dir.path() / "fresh.txt", "hello").ok());
  EXPECT_EQ(read(dir.path() / "fresh.txt"), "hello");
}

TEST(LocalFiles, HardLinksAreWrittenInPlace) {
  testing::TempDir dir;
  const fs::path a = dir.path() / "a.txt";
  const fs::path b = dir.path() / "b.txt";
  write(a, "one");
  fs::create_hard_link(a, b);
  ASSERT_TRUE(save_local_file(a, "two").ok());
  // Both names share one inode. Renaming a new file over a.txt would leave b.txt with "one".
  EXPECT_EQ(read(b), "two");
}

TEST(LocalFiles, AFolderThatTakesNoNewFileIsWrittenInPlace) {
  testing::TempDir dir;
  const fs::path closed = dir.path() / "closed";
  fs::create_directory(closed);
  write(closed / "f.txt", "x");
  // 0500 allows entering and listing but not creating entries, while f.txt itself stays writable.
  ASSERT_EQ(::chmod(closed.c_str(), 0500), 0);
  if (::access(closed.c_str(), W_OK) == 0) GTEST_SKIP() << "running with rights that ignore folder modes";
  // The result is held until the mode is restored: a failing ASSERT returns at once and would
  // leave a folder whose file cannot be deleted.
  const auto saved = save_local_file(closed / "f.txt", "y");
  ::chmod(closed.c_str(), 0700);
  ASSERT_TRUE(saved.ok()) << saved.error().full();
  EXPECT_EQ(read(closed / "f.txt"), "y");
}

TEST(LocalFiles, AFileSizeLimitFailsTheSaveAndKeepsTheOriginal) {
  testing::TempDir dir;
  const fs::path f = dir.path() / "f.txt";
  write(f, "original");
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default SIGXFSZ ends the process; ignored, it lets the oversized write fail with an error
  // instead.
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit drops, so it can be raised again without privileges. The 10000 bytes saved
  // below cannot fit in 4096.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto saved = save_local_file(f, std::string(10000, 'z'));
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(saved.ok());
  EXPECT_EQ(read(f), "original");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST(LocalFiles, StampsFollowChanges) {
  testing::TempDir dir;
  const fs::path f = dir.path() / "f";
  write(f, "abc");
  auto a = local_file_stamp(f);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->size, 3u);
  // The size stays 3, so the stamps can differ only by something other than size. Setting an old
  // time avoids waiting for the clock to move.
  ASSERT_EQ(std::system(("touch -d '2001-02-03 04:05:06' " + f.string()).c_str()), 0);
  auto b = local_file_stamp(f);
  ASSERT_TRUE(b);
  EXPECT_NE(a, b);
  EXPECT_FALSE(local_file_stamp(dir.path() / "none"));
}

}  // namespace
}  // namespace mirvane::desktop
