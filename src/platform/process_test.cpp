#include "platform/process.h"

#include "eventually.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

namespace mirvane::platform {
namespace {

using namespace std::chrono_literals;

TEST(Process, CaptureTable) {
  struct Case {
    std::vector<std::string> argv;
    std::string input;
    int code;
    std::string out, err;
  };
  const Case cases[] = {
      {{"sh", "-c", "echo out; echo err >&2; exit 4"}, "", 4, "out\n", "err\n"},
      {{"cat"}, "piped input", 0, "piped input", ""},
      {{"sh", "-c", "kill -TERM $$"}, "", 128 + 15, "", ""},
  };
  for (const auto& c : cases) {
    ProcessSetup setup;
    setup.argv = c.argv;
    auto r = run_capture(setup, c.input, 120s);
    ASSERT_TRUE(r.ok()) << r.error().full();
    EXPECT_EQ(r->status.code, c.code);
    EXPECT_EQ(r->out, c.out);
    EXPECT_EQ(r->err, c.err);
  }
}

TEST(Process, EnvironmentAndFolder) {
  ::setenv("MIRVANE_PROCESS_TEST_DROP", "x", 1);
  ProcessSetup setup;
  setup.argv = {"sh", "-c", "printf '%s|%s|%s' \"$A\" \"${MIRVANE_PROCESS_TEST_DROP-unset}\" \"$PWD\""};
  setup.env = {{"A", "1"}, {"MIRVANE_PROCESS_TEST_DROP", std::nullopt}};
  setup.cwd = "/";
  auto r = run_capture(setup);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->out, "1|unset|/");
  ::unsetenv("MIRVANE_PROCESS_TEST_DROP");
}

TEST(Process, MissingProgramAndTimeout) {
  ProcessSetup missing;
  missing.argv = {"/nonexistent/program"};
  auto r = run_capture(missing);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().full(), "No such file or directory");

  ProcessSetup slow;
  slow.argv = {"sh", "-c", "sleep 1000 & echo $!; sleep 1000"};
  slow.new_process_group = true;
  auto s = run_capture(slow, {}, 300ms);
  ASSERT_TRUE(s.ok());
  EXPECT_TRUE(s->timed_out);
  EXPECT_EQ(s->status.signal, 9);
  // The whole group went (the pipes would otherwise have held the run), the
  // background sleep with it when the shell got to start it in time.
  if (!s->out.empty()) {
    EXPECT_TRUE(mirvane::testing::wait_process_gone(std::stoi(s->out)));
  }
}

TEST(Process, RunInheritReturnsTheExitCode) {
  ProcessSetup setup;
  setup.argv = {"sh", "-c", "exit 9"};
  auto r = run_inherit(setup);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->code, 9);
}

}  // namespace
}  // namespace mirvane::platform

namespace mirvane::platform {
namespace {

TEST(Process, SpawnPipedGroupKillTakesTheGrandchildren) {
  ProcessSetup setup;
  setup.argv = {"sh", "-c", "sleep 1000 & echo $!; sleep 1000"};
  setup.new_process_group = true;
  setup.die_with_parent = true;
  auto child = spawn_piped(setup, {StdioMode::null, StdioMode::pipe, StdioMode::null});
  ASSERT_TRUE(child.ok()) << child.error().full();
  EXPECT_EQ(child->stdin_fd, -1);
  EXPECT_EQ(child->stderr_fd, -1);
  std::string line;
  char c;
  while (::read(child->stdout_fd, &c, 1) == 1 && c != '\n') line += c;
  pid_t grandchild = std::stoi(line);
  auto start = process_start_identity(grandchild);
  ASSERT_TRUE(start.has_value());
  EXPECT_EQ(process_start_identity(grandchild), start);
  EXPECT_EQ(::getpgid(grandchild), child->pid);

  auto running = try_reap(child->pid);
  ASSERT_TRUE(running.ok());
  EXPECT_FALSE(running->has_value());
  EXPECT_TRUE(signal_process_group(child->pid, SIGKILL));
  auto st = wait_child(child->pid);
  ASSERT_TRUE(st.ok());
  EXPECT_EQ(st->signal, SIGKILL);
  // The grandchild was in the group: it is gone (reaped by init), so its
  // stdout end closes and /proc forgets it shortly.
  EXPECT_TRUE(mirvane::testing::wait_process_gone(grandchild));
  ::close(child->stdout_fd);
  EXPECT_FALSE(try_reap(child->pid).ok());
}

TEST(Process, PidfdBecomesReadableAtExit) {
  ProcessSetup setup;
  setup.argv = {"sh", "-c", "exit 3"};
  auto child = spawn_piped(setup, {StdioMode::null, StdioMode::null, StdioMode::null});
  ASSERT_TRUE(child.ok());
  auto fd = open_pidfd(child->pid);
  ASSERT_TRUE(fd.ok()) << fd.error().full();
  pollfd p{*fd, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 10000), 1);
  auto st = try_reap(child->pid);
  ASSERT_TRUE(st.ok());
  ASSERT_TRUE(st->has_value());
  EXPECT_EQ((*st)->code, 3);
  ::close(*fd);
  EXPECT_FALSE(process_start_identity(-5).has_value());
}

}  // namespace
}  // namespace mirvane::platform
