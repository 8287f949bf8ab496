#include "platform/process_info.h"

#include "eventually.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

namespace mirvane::platform {
namespace {

// What the kernel tells of a process: whether it may be signalled, its
// executable and its arguments; a pidfd signals the process it names.
TEST(ProcessInfo, PresenceExecutableAndArguments) {
  EXPECT_EQ(process_presence(::getpid()), ProcessPresence::signallable);
  EXPECT_EQ(process_presence(0), ProcessPresence::absent);
  EXPECT_EQ(process_presence(-3), ProcessPresence::absent);
  EXPECT_EQ(process_executable(::getpid()), current_executable().value());

  ProcessSetup setup;
  // A shell that stays (the `:` keeps it from handing itself over to the
  // sleep), with an empty argument and one with a space.
  setup.argv = {"sh", "-c", "sleep 1000; :", "", "two words"};
  setup.new_process_group = true;
  auto child = spawn_piped(setup, {StdioMode::null, StdioMode::null, StdioMode::null});
  ASSERT_TRUE(child.ok()) << child.error().full();
  // The child shows its new arguments once its exec has gone all the way.
  EXPECT_TRUE(mirvane::testing::eventually([&] { return process_arguments(child->pid) == setup.argv; }));
  auto exe = process_executable(child->pid);
  ASSERT_TRUE(exe.has_value());
  EXPECT_TRUE(exe->is_absolute());
  auto fd = open_pidfd(child->pid);
  ASSERT_TRUE(fd.ok()) << fd.error().full();
  EXPECT_TRUE(signal_pidfd(*fd, SIGKILL));
  auto st = wait_child(child->pid);
  ASSERT_TRUE(st.ok());
  EXPECT_EQ(st->signal, SIGKILL);
  signal_process_group(child->pid, SIGKILL);  // its sleep
  // Ended and collected: the pidfd signals nothing, the id names nothing.
  EXPECT_FALSE(signal_pidfd(*fd, SIGKILL));
  ::close(*fd);
  EXPECT_EQ(process_presence(child->pid), ProcessPresence::absent);
  EXPECT_TRUE(process_arguments(child->pid).empty());
  EXPECT_FALSE(process_executable(child->pid).has_value());
  EXPECT_FALSE(signal_pidfd(-1, 0));
}

}  // namespace
}  // namespace mirvane::platform
