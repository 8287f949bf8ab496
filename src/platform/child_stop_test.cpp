/*
 * Runs stop_child on two real children: one with nine threads, which must all be stopped when the
 * call returns, and one that has already exited, which must give an error. Both are reaped
 * afterwards, which shows that stop_child leaves the exit status for wait_child.
 */
#include "platform/child_stop.h"

#include "base/files.h"
#include "eventually.h"
#include "platform/proc_stat.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <string>

namespace mirvane::platform {
namespace {

using namespace std::chrono_literals;

// The state letter of every thread of `pid`.
std::string thread_states(pid_t pid) {
  std::string out;
  std::error_code ec;
  // With `ec`, a task folder that cannot be opened gives an empty string instead of an exception.
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    auto text = base::read_file(task.path() / "stat");
    auto st = text.ok() ? parse_proc_stat(*text) : std::nullopt;
    // The '?' keeps one letter per thread, so the length still counts threads.
    out += st ? st->state : '?';
  }
  return out;
}

// A stopped child has every thread stopped when the stop returns, however
// busy they were; a child that ended is an error and is still reaped with
// its status.
TEST(ChildStop, ReturnsWithEveryThreadStopped) {
  ProcessSetup busy;
  busy.argv = {"python3", "-c",
               "import threading\n"
               "def spin():\n"
               "  while True: pass\n"
               "for _ in range(8): threading.Thread(target=spin).start()\n"
               "spin()\n"};
  auto child = spawn_piped(busy, {StdioMode::null, StdioMode::null, StdioMode::null});
  ASSERT_TRUE(child.ok()) << child.error().full();
  // Eight started threads plus the main one; stopping earlier could catch the child before all of
  // them exist.
  ASSERT_TRUE(testing::eventually([&] { return thread_states(child->pid).size() == 9; }));
  auto stopped = stop_child(child->pid);
  ASSERT_TRUE(stopped.ok()) << stopped.error().full();
  // Checked once without waiting, since the stop must be complete on return.
  EXPECT_EQ(thread_states(child->pid), std::string(9, 'T'));
  EXPECT_TRUE(signal_process(child->pid, SIGCONT));
  EXPECT_TRUE(testing::eventually([&] { return thread_states(child->pid).find('T') == std::string::npos; }));
  EXPECT_TRUE(signal_process(child->pid, SIGKILL));
  auto killed = wait_child(child->pid);
  ASSERT_TRUE(killed.ok());
  EXPECT_EQ(killed->code, 128 + SIGKILL);

  ProcessSetup quick;
  quick.argv = {"sh", "-c", "exit 4"};
  auto ended = spawn_piped(quick, {StdioMode::null, StdioMode::null, StdioMode::null});
  ASSERT_TRUE(ended.ok());
  // State Z means exited but not yet reaped, so stop_child is sure to meet an ended child.
  ASSERT_TRUE(testing::eventually([&] {
    auto st = read_proc_stat(ended->pid);
    return st && st->state == 'Z';
  }));
  EXPECT_FALSE(stop_child(ended->pid).ok());
  auto status = wait_child(ended->pid);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->code, 4);
}

}  // namespace
}  // namespace mirvane::platform
