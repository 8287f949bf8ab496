#include "base/files.h"
#include "base/lock_file.h"

#include "file_mode.h"
#include "temp_home.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace mirvane::base {
namespace {
namespace fs = std::filesystem;

using testing::file_mode;

TEST(AtomicWrite, ReplacesAndKeepsTheTargetsMode) {
  testing::TempDir dir;
  auto p = dir.path() / "core.json";
  ASSERT_TRUE(write_file_atomic(p, "one").ok());
  EXPECT_EQ(*read_file(p), "one");
  // A new file is the owner's alone, whatever the umask.
  EXPECT_EQ(file_mode(p), 0600u);
  ::chmod(p.c_str(), 0640);
  ASSERT_TRUE(write_file_atomic(p, "two").ok());
  EXPECT_EQ(*read_file(p), "two");
  EXPECT_EQ(file_mode(p), 0640u);
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// The app's home folder, made the owner's alone under an open umask, whether
// it is new or an earlier version left it open.
TEST(PrivateDirs, HomeMadeTheOwnersAlone) {
  const mode_t old_mask = ::umask(0);
  testing::TempDir dir;
  const auto home = dir.path() / "home";
  const auto fresh = dir.path() / "fresh" / "home";
  fs::create_directories(home);
  ::chmod(home.c_str(), 0755);
  for (const auto& d : {home, fresh}) {
    ASSERT_TRUE(ensure_private_dir(d).ok()) << d;
    EXPECT_EQ(file_mode(d), 0700u) << d;
  }
  EXPECT_EQ(file_mode(fresh.parent_path()), 0700u);
  ::umask(old_mask);
}

TEST(AtomicWrite, TemporaryNamesCarryThePidAndDifferPerCall) {
  const std::string prefix = "/a/b.json.tmp." + std::to_string(::getpid()) + ".";
  auto one = atomic_temp_path("/a/b.json").string();
  auto two = atomic_temp_path("/a/b.json").string();
  EXPECT_TRUE(one.starts_with(prefix)) << one;
  EXPECT_TRUE(two.starts_with(prefix)) << two;
  EXPECT_NE(one, two);
}

TEST(AtomicWrite, PlantedLinkAtTheTemporaryNameIsNeverFollowed) {
  // A link planted under the name earlier versions used, and under a name of
  // the current form, must neither receive the bytes nor end up as the target.
  testing::TempDir dir;
  auto victim = dir.path() / "victim";
  { std::ofstream(victim) << "precious"; }
  auto target = dir.path() / "state.json";
  fs::create_symlink(victim, fs::path(target.string() + ".tmp." + std::to_string(::getpid())));
  ASSERT_TRUE(write_file_atomic(target, "new contents").ok());
  EXPECT_EQ(*read_file(victim), "precious");
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(*read_file(target), "new contents");
}

TEST(AtomicWrite, SecretFilesAreAlways0600) {
  testing::TempDir dir;
  auto p = dir.path() / "cli.json";
  { std::ofstream(p) << "old"; }
  ::chmod(p.c_str(), 0666);
  ASSERT_TRUE(write_secret_file_atomic(p, "{\"token\":\"t\"}").ok());
  EXPECT_EQ(file_mode(p), 0600u);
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
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find(".tmp."), std::string::npos) << e.path();
}

// Beneath an open folder the file and its temporary file go where the
// descriptor is, whatever its path has become; a failure leaves nothing.
TEST(AtomicWrite, BeneathAnOpenFolderFollowsTheFolderNotItsPath) {
  testing::TempDir dir;
  fs::create_directory(dir.path() / "a");
  const int fd = ::open((dir.path() / "a").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  fs::rename(dir.path() / "a", dir.path() / "moved");
  fs::create_directory(dir.path() / "a");
  ASSERT_TRUE(write_file_atomic_at(fd, "f", "data", 0644, dir.path() / "a" / "f").ok());
  EXPECT_EQ(read_file(dir.path() / "moved" / "f").value(), "data");
  EXPECT_FALSE(fs::exists(dir.path() / "a" / "f"));
  // A folder in the way: refused, and the temporary file is gone.
  fs::create_directory(dir.path() / "moved" / "taken");
  { std::ofstream(dir.path() / "moved" / "taken" / "x") << "x"; }
  EXPECT_FALSE(write_file_atomic_at(fd, "taken", "data", 0644, dir.path() / "moved" / "taken").ok());
  // A name with a folder in it is not one entry.
  EXPECT_FALSE(write_file_atomic_at(fd, "sub/f", "data", 0644, dir.path() / "sub" / "f").ok());
  ::close(fd);
  for (const auto& e : fs::directory_iterator(dir.path() / "moved"))
    EXPECT_EQ(e.path().filename().string().find(".tmp."), std::string::npos) << e.path();
}

// Concurrent writers of one file. Writer w's round r writes a header
// "w r n\n" and n bytes of a pattern of (w, r), so a reader can tell whose
// bytes the file holds and whether they are whole. completed[w] is the last
// round of writer w that returned; a write that returned before another
// started renamed before it, so that other writer must not find it.
constexpr int kWriters = 4;
constexpr int kRounds = 25;

size_t body_size(int w) {
  constexpr size_t kSizes[kWriters] = {1 << 20, 100, 64 << 10, 7};
  return kSizes[w];
}

char pattern_byte(int w, int r, size_t i) {
  return static_cast<char>('a' + (static_cast<size_t>(w) * 31 + static_cast<size_t>(r) * 7 + i) % 26);
}

std::string contents_of(int w, int r) {
  size_t n = body_size(w);
  std::string s = std::to_string(w) + " " + std::to_string(r) + " " + std::to_string(n) + "\n";
  for (size_t i = 0; i < n; ++i) s.push_back(pattern_byte(w, r, i));
  return s;
}

// Whose whole contents `text` is, or nothing when it is not one writer's
// bytes whole.
std::optional<std::pair<int, int>> whose(const std::string& text) {
  int w = -1, r = -1;
  size_t n = 0;
  auto eol = text.find('\n');
  if (eol == std::string::npos) return std::nullopt;
  if (std::sscanf(text.substr(0, eol).c_str(), "%d %d %zu", &w, &r, &n) != 3) return std::nullopt;
  if (w < 0 || w >= kWriters || r < 0 || r >= kRounds || n != body_size(w)) return std::nullopt;
  if (text != contents_of(w, r)) return std::nullopt;
  return std::make_pair(w, r);
}

// One writer's rounds; returns a description of the first fault, or "".
std::string run_writer(const fs::path& target, int w, std::atomic<int64_t>* completed) {
  for (int r = 0; r < kRounds; ++r) {
    int64_t before[kWriters];
    for (int i = 0; i < kWriters; ++i) before[i] = completed[i].load();
    auto st = write_file_atomic(target, contents_of(w, r));
    if (!st.ok()) return "writer " + std::to_string(w) + " failed: " + st.error().full();
    auto text = read_file(target);
    if (!text.ok()) return "read failed: " + text.error().full();
    auto owner = whose(*text);
    if (!owner) return "writer " + std::to_string(w) + " found a torn or mixed file";
    auto [ow, orr] = *owner;
    if (ow == w ? orr != r : orr <= before[ow])
      return "writer " + std::to_string(w) + " round " + std::to_string(r) +
             " found the older contents of writer " + std::to_string(ow) + " round " +
             std::to_string(orr);
    completed[w].store(r);
  }
  return "";
}

void expect_clean_folder(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string().find(".tmp."), std::string::npos) << e.path();
}

TEST(AtomicWrite, ConcurrentWritersInThreadsEachSucceedAndLeaveAWholeFile) {
  testing::TempDir dir;
  auto target = dir.path() / "shared.json";
  ASSERT_TRUE(write_file_atomic(target, "seed").ok());
  ::chmod(target.c_str(), 0640);
  std::atomic<int64_t> completed[kWriters];
  for (auto& c : completed) c.store(-1);
  std::string faults[kWriters];
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w)
    threads.emplace_back([&, w] { faults[w] = run_writer(target, w, completed); });
  for (auto& t : threads) t.join();
  for (int w = 0; w < kWriters; ++w) EXPECT_EQ(faults[w], "") << "writer " << w;
  EXPECT_TRUE(whose(*read_file(target)).has_value());
  EXPECT_EQ(file_mode(target), 0640u);
  expect_clean_folder(dir.path());
}

TEST(AtomicWrite, ConcurrentWritersInProcessesEachSucceedAndLeaveAWholeFile) {
  testing::TempDir dir;
  auto target = dir.path() / "shared.json";
  // The round counters live in memory the children share.
  void* shared = ::mmap(nullptr, sizeof(std::atomic<int64_t>) * kWriters, PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  auto* completed = new (shared) std::atomic<int64_t>[kWriters];
  for (int i = 0; i < kWriters; ++i) completed[i].store(-1);
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::string fault = run_writer(target, w, completed);
      if (!fault.empty()) std::fprintf(stderr, "%s\n", fault.c_str());
      std::_Exit(fault.empty() ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  }
  ::munmap(shared, sizeof(std::atomic<int64_t>) * kWriters);
  EXPECT_TRUE(whose(*read_file(target)).has_value());
  expect_clean_folder(dir.path());
}

TEST(PrivateDir, CreatesMissingLevels0700AndLeavesExistingOnes) {
  testing::TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  auto deep = dir.path() / "a" / "b" / "c";
  ASSERT_TRUE(create_private_dir(deep).ok());
  for (auto p : {dir.path() / "a", dir.path() / "a" / "b", deep}) EXPECT_EQ(file_mode(p), 0700u);
  EXPECT_EQ(file_mode(dir.path()), 0755u);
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

TEST(LockFile, WaitingAcquireGetsTheLockOnceItIsFree) {
  testing::TempDir dir;
  auto p = dir.path() / "key.lock";
  auto held = LockFile::try_acquire(p);
  ASSERT_TRUE(held.ok());
  std::optional<Result<LockFile>> got;
  std::thread waiter([&] { got.emplace(LockFile::acquire(p)); });
  held->release();
  waiter.join();
  ASSERT_TRUE(got && got->ok());
  EXPECT_TRUE(lock_held_elsewhere(LockFile::try_acquire(p).error()));
  EXPECT_FALSE(LockFile::acquire(dir.path() / "missing" / "x.lock").ok());
}

TEST(KeepAside, RenamesWithTheTimeAndKeepsTheBytes) {
  testing::TempDir dir;
  auto p = dir.path() / "state.json";
  { std::ofstream(p) << "damaged"; }
  auto aside = keep_file_aside(p);
  ASSERT_TRUE(aside.ok());
  EXPECT_FALSE(std::filesystem::exists(p));
  EXPECT_TRUE(aside->filename().string().starts_with("state.json.bad-"));
  EXPECT_EQ(*read_file(*aside), "damaged");
  EXPECT_FALSE(keep_file_aside(p).ok()) << "nothing left to move";
}

}  // namespace
}  // namespace mirvane::base
