// A process killed with SIGKILL in the middle of saving must leave a
// database that opens and holds every item whose save had committed.
// Registered with ctest under the label "durability"; it runs there, and is
// skipped in the per-case run of the test executable.
#include "core/model/db/thread_store.h"

#include "temp_home.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace mirvane::core {
namespace {

using mirvane::testing::TempDir;

std::string item_text(uint64_t thread, size_t i) {
  // Large enough that a save takes a while, so the kill lands inside one.
  return fmt::format("{{\"thread\":{},\"n\":{},\"pad\":\"{}\"}}", thread, i, std::string(2000, 'x'));
}

// The child: appends one item to each of three threads per save and, after
// each commit, reports the number of items per thread on `fd`.
[[noreturn]] void child_saver(const std::filesystem::path& path, int fd) {
  auto db = db_open_connection(path);
  if (!db.ok()) ::_exit(3);
  std::vector<ThreadRows> list;
  for (uint64_t id = 1; id <= 3; ++id) list.push_back(ThreadRows{id, 0, "{}", {}});
  for (uint32_t round = 1;; ++round) {
    for (auto& t : list) {
      t.items.push_back(item_text(t.id, t.items.size()));
      t.updated_at = round;
      t.meta = fmt::format("{{\"id\":{},\"updated_at\":{}}}", t.id, round);
    }
    if (!db_save_thread_rows(*db, list).ok()) ::_exit(4);
    if (::write(fd, &round, sizeof round) != sizeof round) ::_exit(5);
  }
}

TEST(Durability, KilledDuringSavesKeepsEveryCommittedItem) {
  if (!std::getenv("MIRVANE_DURABILITY")) GTEST_SKIP() << "runs as the ctest durability test";
  std::mt19937 rng(std::random_device{}());
  for (int attempt = 0; attempt < 5; ++attempt) {
    TempDir dir;
    const auto path = dir.path() / "mirvane.db";
    ASSERT_TRUE(db_open_connection(path).ok());
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      child_saver(path, fds[1]);
    }
    ::close(fds[1]);
    // Let a random number of saves commit, then kill at a random moment.
    const uint32_t wanted = 5 + rng() % 40;
    uint32_t committed = 0, round = 0;
    while (committed < wanted && ::read(fds[0], &round, sizeof round) == sizeof round) {
      committed = round;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Reports that arrived before the kill took effect are committed too.
    while (::read(fds[0], &round, sizeof round) == sizeof round) committed = round;
    ::close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saver stopped on its own: " << status;
    ASSERT_GE(committed, wanted);

    auto db = db_open_connection(path);
    ASSERT_TRUE(db.ok()) << db.error().full();
    {
      auto check = db->conn.prepare("PRAGMA integrity_check");
      ASSERT_TRUE(check.ok() && *check->step());
      EXPECT_EQ(check->column_text(0), "ok");
    }
    auto stored = db_read_thread_rows(*db);
    ASSERT_EQ(stored.size(), 3u);
    for (const auto& t : stored) {
      // Every committed round is there; a save cut short left nothing half
      // written (the count is one committed round's, never in between).
      ASSERT_GE(t.items.size(), committed) << "thread " << t.id;
      ASSERT_LE(t.items.size(), committed + 1) << "thread " << t.id;
      EXPECT_EQ(t.meta, fmt::format("{{\"id\":{},\"updated_at\":{}}}", t.id, t.items.size()));
      for (size_t i = 0; i < t.items.size(); ++i) {
        ASSERT_EQ(t.items[i].seq, int64_t(i));
        ASSERT_EQ(t.items[i].data, item_text(t.id, i)) << "thread " << t.id << " item " << i;
      }
    }
  }
}

}  // namespace
}  // namespace mirvane::core
