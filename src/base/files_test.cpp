#include "base/files.h"
#include "base/lock_file.h"

#include "temp_home.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace mirvane::base {
namespace {
namespace fs = std::filesystem;

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(AtomicWrite, ReplacesAndKeepsTheTargetsMode) {
  testing::TempDir dir;
  auto p = dir.path() / "core.json";
  ASSERT_TRUE(write_file_atomic(p, "one").ok());
  EXPECT_EQ(*read_file(p), "one");
  EXPECT_EQ(mode_of(p), 0644u);
  ::chmod(p.c_str(), 0640);
  ASSERT_TRUE(write_file_atomic(p, "two").ok());
  EXPECT_EQ(*read_file(p), "two");
  EXPECT_EQ(mode_of(p), 0640u);
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(AtomicWrite, TemporaryNameCarriesThePid) {
  EXPECT_EQ(atomic_temp_path("/a/b.json").string(),
            "/a/b.json.tmp." + std::to_string(::getpid()));
}

TEST(AtomicWrite, SecretFilesAreAlways0600) {
  testing::TempDir dir;
  auto p = dir.path() / "cli.json";
  { std::ofstream(p) << "old"; }
  ::chmod(p.c_str(), 0666);
  ASSERT_TRUE(write_secret_file_atomic(p, "{\"token\":\"t\"}").ok());
  EXPECT_EQ(mode_of(p), 0600u);
  EXPECT_EQ(*read_file(p), "{\"token\":\"t\"}");
}

TEST(AtomicWrite, FailureLeavesTheOldFileAndNoTemporary) {
  testing::TempDir dir;
  auto missing = dir.path() / "no-such-folder" / "x.json";
  auto s = write_file_atomic(missing, "data");
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().full().find("no-such-folder"), std::string::npos);
  // A target that is a folder cannot be replaced; the temporary goes away.
  fs::create_directory(dir.path() / "taken");
  { std::ofstream(dir.path() / "taken" / "f") << "x"; }
  ASSERT_FALSE(write_file_atomic(dir.path() / "taken", "data").ok());
  EXPECT_FALSE(fs::exists(atomic_temp_path(dir.path() / "taken")));
}

TEST(PrivateDir, CreatesMissingLevels0700AndLeavesExistingOnes) {
  testing::TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  auto deep = dir.path() / "a" / "b" / "c";
  ASSERT_TRUE(create_private_dir(deep).ok());
  for (auto p : {dir.path() / "a", dir.path() / "a" / "b", deep}) EXPECT_EQ(mode_of(p), 0700u);
  EXPECT_EQ(mode_of(dir.path()), 0755u);
  { std::ofstream(dir.path() / "file") << "x"; }
  EXPECT_FALSE(create_private_dir(dir.path() / "file" / "sub").ok());
}

TEST(LockFile, SecondHolderIsRefusedUntilRelease) {
  testing::TempDir dir;
  auto p = dir.path() / "engine.lock";
  auto first = LockFile::try_acquire(p);
  ASSERT_TRUE(first.ok());
  auto second = LockFile::try_acquire(p);
  ASSERT_FALSE(second.ok());
  EXPECT_TRUE(lock_held_elsewhere(second.error()));
  first->release();
  EXPECT_TRUE(LockFile::try_acquire(p).ok());
  auto bad = LockFile::try_acquire(dir.path() / "missing" / "x.lock");
  ASSERT_FALSE(bad.ok());
  EXPECT_FALSE(lock_held_elsewhere(bad.error()));
  EXPECT_TRUE(bad.error().message().starts_with("cannot open "));
}

}  // namespace
}  // namespace mirvane::base
