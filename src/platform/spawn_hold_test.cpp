// Both spawners of this layer hold a child before its program while the
// caller's on_spawned runs, and never let an unreleased child run it.
#include "platform/process.h"
#include "platform/pty.h"

#include "base/files.h"
#include "eventually.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace mirvane::platform {
namespace {

namespace fs = std::filesystem;

// A child started by one of the spawners: its pid, and the descriptors the
// test holds until it has ended (a pty's master, whose close hangs it up).
struct Started {
  pid_t pid = -1;
  std::vector<int> fds;
};

using OnSpawned = std::function<void(pid_t)>;

struct Spawner {
  const char* name;
  std::function<base::Result<Started>(std::vector<std::string> argv, std::optional<fs::path> cwd, OnSpawned)>
      spawn;
  // What its error says for a folder that cannot be entered and for a
  // program that cannot be run.
  std::string no_folder, no_program;
};

std::vector<Spawner> spawners() {
  return {
      {"pty",
       [](std::vector<std::string> argv, std::optional<fs::path> cwd, OnSpawned on) -> base::Result<Started> {
         PtySetup setup;
         setup.program = argv[0];
         setup.argv = std::move(argv);
         setup.cwd = std::move(cwd);
         for (char** e = environ; *e; ++e) setup.env.push_back(*e);
         setup.on_spawned = std::move(on);
         auto child = pty_spawn(setup);
         if (!child.ok()) return std::move(child).error();
         return Started{child->pid, {child->master_fd}};
       },
       "cannot enter", "cannot run"},
      {"piped",
       [](std::vector<std::string> argv, std::optional<fs::path> cwd, OnSpawned on) -> base::Result<Started> {
         ProcessSetup setup;
         setup.argv = std::move(argv);
         setup.cwd = std::move(cwd);
         setup.on_spawned = std::move(on);
         auto child = spawn_piped(setup, {StdioMode::null, StdioMode::null, StdioMode::null});
         if (!child.ok()) return std::move(child).error();
         return Started{child->pid, {}};
       },
       "No such file or directory", "No such file or directory"},
  };
}

// How many descriptors process `pid` has open.
size_t open_descriptors(pid_t pid) {
  std::error_code ec;
  size_t n = 0;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
       it.increment(ec))
    ++n;
  return n;
}

std::string text_of(const fs::path& p) {
  auto r = base::read_file(p);
  return r.ok() ? r.value() : std::string();
}

// The program writes a mark once it runs: while on_spawned runs, the child
// is still this test program (it has not exec'd) and no mark is there; once
// released it runs as given.
TEST(SpawnHold, TheChildRunsItsProgramOnlyAfterOnSpawnedReturned) {
  for (const auto& s : spawners()) {
    SCOPED_TRACE(s.name);
    mirvane::testing::TempDir dir;
    const fs::path mark = dir.path() / "ran";
    pid_t seen = -1;
    bool still_this_program = false;
    bool marked_meanwhile = true;
    auto started = s.spawn({"sh", "-c", "echo ran > " + mark.string()}, std::nullopt, [&](pid_t pid) {
      seen = pid;
      still_this_program = is_running_executable(pid);
      marked_meanwhile = fs::exists(mark);
    });
    ASSERT_TRUE(started.ok()) << started.error().full();
    auto status = wait_child(started->pid);
    for (int fd : started->fds) ::close(fd);
    ASSERT_TRUE(status.ok()) << status.error().full();
    EXPECT_EQ(status->code, 0);
    EXPECT_EQ(seen, started->pid);
    EXPECT_TRUE(still_this_program);
    EXPECT_FALSE(marked_meanwhile);
    EXPECT_EQ(text_of(mark), "ran\n");
  }
}

// A start that fails is reported as it is without a hold, on_spawned having
// run for the child that failed; a child that ends before its release does
// not take this process down with a broken pipe.
TEST(SpawnHold, AFailedStartIsReportedAsWithoutAHold) {
  for (const auto& s : spawners()) {
    struct Case {
      const char* what;
      std::vector<std::string> argv;
      std::optional<fs::path> cwd;
      std::string says;
    } cases[] = {
        {"no folder", {"sh", "-c", "true"}, fs::path("/nonexistent/mirvane-spawn-hold"), s.no_folder},
        {"no program", {"/nonexistent/mirvane-spawn-hold"}, std::nullopt, s.no_program},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(s.name) + ", " + c.what);
      pid_t seen = -1;
      auto started = s.spawn(c.argv, c.cwd, [&](pid_t pid) { seen = pid; });
      ASSERT_FALSE(started.ok());
      EXPECT_NE(started.error().full().find(c.says), std::string::npos) << started.error().full();
      EXPECT_GT(seen, 0);
      // Reaped by the spawn.
      EXPECT_FALSE(try_reap(seen).ok());
    }
  }
}

// The parent dies while on_spawned runs, once the child has set itself up
// (it holds only its standard streams, the report pipe and the hold): the
// child, never released, ends without running its program. This test adopts
// the orphan to see how it ended.
TEST(SpawnHold, AChildWhoseParentDiesUnreleasedNeverRunsItsProgram) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  struct Unadopt {
    ~Unadopt() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
  } unadopt;
  for (const auto& s : spawners()) {
    SCOPED_TRACE(s.name);
    mirvane::testing::TempDir dir;
    const fs::path mark = dir.path() / "ran";
    int told[2];
    ASSERT_EQ(::pipe(told), 0);
    const pid_t parent = ::fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
      ::close(told[0]);
      (void)s.spawn({"sh", "-c", "echo ran > " + mark.string()}, std::nullopt, [&](pid_t pid) {
        if (!mirvane::testing::eventually([&] { return open_descriptors(pid) == 5; })) ::_exit(4);
        (void)!::write(told[1], &pid, sizeof pid);
        ::_exit(0);
      });
      ::_exit(3);
    }
    ::close(told[1]);
    pid_t child = -1;
    const ssize_t n = ::read(told[0], &child, sizeof child);
    ::close(told[0]);
    int parent_status = 0;
    while (::waitpid(parent, &parent_status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_EQ(n, static_cast<ssize_t>(sizeof child));
    ASSERT_TRUE(WIFEXITED(parent_status) && WEXITSTATUS(parent_status) == 0);
    // Adopted by this process once its parent ended.
    auto status = wait_child(child);
    ASSERT_TRUE(status.ok()) << status.error().full();
    // Exit 127 at the hold, or the hang-up of a terminal whose master closed.
    EXPECT_TRUE(status->code == 127 || status->signal == SIGHUP) << status->code;
    EXPECT_FALSE(fs::exists(mark));
  }
}

}  // namespace
}  // namespace mirvane::platform
