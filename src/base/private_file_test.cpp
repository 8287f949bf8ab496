#include "base/private_file.h"

#include "file_mode.h"
#include "temp_home.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace mirvane::base {
namespace {
namespace fs = std::filesystem;

using testing::file_mode;

// Under an open umask: new files come out 0600, open ones are tightened, a
// link is followed by make_private_file (as SQLite follows it) and refused by
// keep_file_private, and nothing but the mode of a file ever changes.
TEST(PrivateFiles, CreatedOrTightenedAndLinksAsDocumented) {
  const mode_t old_mask = ::umask(0);
  testing::TempDir dir;
  const auto existing = dir.path() / "existing.db";
  { std::ofstream(existing) << "rows"; }
  ::chmod(existing.c_str(), 0644);
  const auto victim = dir.path() / "victim";
  { std::ofstream(victim) << "precious"; }
  ::chmod(victim.c_str(), 0644);
  fs::create_symlink(victim, dir.path() / "link.db");
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling.db");
  fs::create_directory(dir.path() / "folder.db");
  const mode_t folder_mode = file_mode(dir.path() / "folder.db");

  enum Call { kMake, kKeep };
  struct Case {
    const char* name;
    Call call;
    bool ok;
    std::optional<mode_t> mode;  // none: no file there afterwards
  };
  const Case cases[] = {
      {"new.db", kMake, true, 0600u},         {"existing.db", kKeep, true, 0600u},
      {"absent.db", kKeep, true, std::nullopt}, {"link.db", kKeep, false, std::nullopt},
      {"dangling.db", kMake, false, std::nullopt}, {"folder.db", kMake, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = dir.path() / c.name;
    const auto status = c.call == kMake ? make_private_file(p) : keep_file_private(p);
    EXPECT_EQ(status.ok(), c.ok) << (status.ok() ? "" : status.error().message());
    if (c.mode) {
      EXPECT_EQ(file_mode(p), *c.mode);
    } else if (!fs::is_symlink(p) && !fs::is_directory(p)) {
      EXPECT_FALSE(fs::exists(p));
    }
  }
  EXPECT_EQ(file_mode(victim), 0644u);  // refused through the link
  ASSERT_TRUE(make_private_file(dir.path() / "link.db").ok());
  EXPECT_EQ(file_mode(victim), 0600u);  // followed
  EXPECT_EQ(file_mode(dir.path() / "folder.db"), folder_mode);
  std::ifstream in(existing);
  std::string rows;
  in >> rows;
  EXPECT_EQ(rows, "rows");
  ::umask(old_mask);
}

// Record locks belong to the process and the file: closing any descriptor of
// the file drops them all. SQLite holds such locks on a database and its
// shared-memory file while another of our connections tightens their modes;
// the lock must still be there afterwards, as another process sees it.
TEST(PrivateFiles, TighteningKeepsTheLocksThisProcessHolds) {
  testing::TempDir dir;
  const auto db = dir.path() / "locked.db";
  { std::ofstream(db) << "rows"; }
  ::chmod(db.c_str(), 0644);
  const int fd = ::open(db.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  ASSERT_EQ(::fcntl(fd, F_SETLK, &lock), 0);

  ASSERT_TRUE(keep_file_private(db).ok());
  ASSERT_TRUE(make_private_file(db).ok());
  EXPECT_EQ(file_mode(db), 0600u);

  // Another process asks who holds the first byte.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int other = ::open(db.c_str(), O_RDWR | O_CLOEXEC);
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 0;
    probe.l_len = 1;
    const bool held = other >= 0 && ::fcntl(other, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::_exit(held ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the lock was dropped";
  ::close(fd);
}

}  // namespace
}  // namespace mirvane::base
