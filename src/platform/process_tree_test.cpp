/*
 * Starts real child processes and checks that ending a process tree takes its descendants and
 * spares what lies outside. Two tests run the same shell script, which prints the pids of three
 * processes: one kills the tree directly, the other leaves that to a capture's time limit. Both
 * set adopt_orphans, because descendants are found by parent links and an orphan handed to init
 * would drop out of the tree.
 */
#include "platform/process_tree.h"

#include "eventually.h"
#include "platform/process.h"

#include "escaping_children.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

namespace mirvane::platform {
namespace {

using namespace std::chrono_literals;
using mirvane::testing::wait_process_gone;

using mirvane::testing::kEscapees;
using mirvane::testing::read_pids;

TEST(ProcessTree, KillsEveryDescendantWhateverItsSession) {
  ProcessSetup setup;
  setup.argv = {"sh", "-c", kEscapees};
  setup.new_process_group = true;
  setup.adopt_orphans = true;
  auto child = spawn_piped(setup, {StdioMode::null, StdioMode::pipe, StdioMode::null});
  ASSERT_TRUE(child.ok()) << child.error().full();
  auto escapees = read_pids(child->stdout_fd);
  ::close(child->stdout_fd);
  ASSERT_EQ(escapees.size(), 3u);

  // The orphans were adopted by the child, not by init: all are its
  // descendants.
  auto tree = process_descendants(child->pid);
  for (pid_t pid : escapees)
    EXPECT_NE(std::find(tree.begin(), tree.end(), pid), tree.end()) << pid;

  // The three printed pids and the shell itself make 4; the bound is a minimum because the script
  // may have other processes running.
  EXPECT_GE(kill_process_tree(child->pid), 4u);
  auto st = wait_child(child->pid);
  ASSERT_TRUE(st.ok());
  EXPECT_EQ(st->signal, SIGKILL);
  for (pid_t pid : escapees) EXPECT_TRUE(wait_process_gone(pid)) << pid;
}

TEST(ProcessTree, LeavesOthersAndOddTargetsAlone) {
  // These targets are turned away before any signal is sent; 0 matters most, since kill with pid 0
  // signals the caller's own group.
  EXPECT_EQ(kill_process_tree(::getpid()), 0u);
  EXPECT_EQ(kill_process_tree(1), 0u);
  EXPECT_EQ(kill_process_tree(0), 0u);
  EXPECT_TRUE(process_descendants(-1).empty());
  // A sibling outside the tree lives on.
  ProcessSetup setup;
  setup.argv = {"sleep", "1000"};
  auto outside = spawn_piped(setup, {StdioMode::null, StdioMode::null, StdioMode::null});
  ASSERT_TRUE(outside.ok());
  ProcessSetup quick;
  // With exec the sleep replaces the shell under the same pid, so the tree holds exactly one
  // process.
  quick.argv = {"sh", "-c", "exec sleep 1000"};
  quick.new_process_group = true;
  auto target = spawn_piped(quick, {StdioMode::null, StdioMode::null, StdioMode::null});
  ASSERT_TRUE(target.ok());
  EXPECT_EQ(kill_process_tree(target->pid), 1u);
  // This reaps the target, which the last kill below relies on: a zombie still has its /proc entry
  // and would be counted as signalled.
  EXPECT_EQ(wait_child(target->pid)->signal, SIGKILL);
  auto running = try_reap(outside->pid);
  ASSERT_TRUE(running.ok());
  EXPECT_FALSE(running->has_value());
  // A process that is gone already: nothing to signal.
  EXPECT_EQ(kill_process_tree(target->pid), 0u);
  signal_process(outside->pid, SIGKILL);
  (void)wait_child(outside->pid);
}

TEST(ProcessTree, ATimedOutCaptureEndsTheWholeTree) {
  ProcessSetup setup;
  setup.argv = {"sh", "-c", kEscapees};
  setup.new_process_group = true;
  setup.adopt_orphans = true;
  // Long enough for the shell to start everything on a loaded machine; the
  // run is cut by the limit either way.
  auto r = run_capture(setup, {}, 15s);
  ASSERT_TRUE(r.ok()) << r.error().full();
  EXPECT_TRUE(r->timed_out);
  std::istringstream lines(r->out);
  std::vector<pid_t> escapees;
  for (std::string line; std::getline(lines, line) && line != "ready";)
    escapees.push_back(static_cast<pid_t>(std::stoi(line)));
  ASSERT_EQ(escapees.size(), 3u) << r->out;
  for (pid_t pid : escapees) EXPECT_TRUE(wait_process_gone(pid)) << pid;
}

}  // namespace
}  // namespace mirvane::platform
