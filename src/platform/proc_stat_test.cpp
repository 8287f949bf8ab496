/*
 * Tests the stat parser on fixed text and the reader on real processes. The fixed records that
 * should parse share kTail and so the same expected numbers, leaving the command name as the only
 * variation. The live test follows one child from ended but uncollected to collected.
 */
#include "platform/proc_stat.h"

#include "eventually.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <string>

namespace mirvane::platform {
namespace {

// Fields 3 to 22 after the command name; the kernel writes 52.
constexpr std::string_view kTail =
    " S 4242 77 77 0 -1 4194560 120 0 0 0 3 1 0 0 20 0 1 0 987654321 1000 50 18446744073709551615\n";

TEST(ProcStat, ParsesWhateverTheCommandNameHolds) {
  struct Case {
    std::string name;
    std::string text;
    std::optional<char> state;  // nullopt: no record
  };
  // The names with parentheses catch a parser that stops at an early ')': "(x) Z 9 9 9)" would
  // then give state Z and parent 9. The record cut short ends at field 21, one before the start
  // time.
  const Case cases[] = {
      {"plain", "123 (sleep)" + std::string(kTail), 'S'},
      {"spaces and parentheses", "123 (a) S 1 (b c) ))" + std::string(kTail), 'S'},
      {"name that looks like fields", "123 (x) Z 9 9 9)" + std::string(kTail), 'S'},
      {"empty name", "123 ()" + std::string(kTail), 'S'},
      {"cut before the start time", "123 (sleep) S 4242 77 77 0 -1 4194560 120 0 0 0 3 1 0 0 20 0 1 0", {}},
      {"parent not a number", "123 (sleep) S x 77 77 0 -1 4194560 120 0 0 0 3 1 0 0 20 0 1 0 987654321", {}},
      {"state of two letters", "123 (sleep) SS 4242 77 77 0 -1 4194560 120 0 0 0 3 1 0 0 20 0 1 0 987654321", {}},
      {"no command name", "123 sleep S 4242", {}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto st = parse_proc_stat(c.text);
    ASSERT_EQ(st.has_value(), c.state.has_value());
    // Both sides are empty here, so there are no fields to compare.
    if (!st) continue;
    EXPECT_EQ(st->state, *c.state);
    EXPECT_EQ(st->ppid, 4242);
    EXPECT_EQ(st->pgrp, 77);
    EXPECT_EQ(st->start_time, 987654321ull);
  }
}

// The live record: this process's parent, a child that ended and waits to
// be collected, and one that is gone.
TEST(ProcStat, ReadsTheLiveRecord) {
  const auto self = read_proc_stat(::getpid());
  ASSERT_TRUE(self.has_value());
  EXPECT_EQ(self->ppid, ::getppid());
  EXPECT_EQ(self->pgrp, ::getpgrp());
  // The identity from process_start_identity must be the same start time, written in decimal.
  EXPECT_EQ(process_start_identity(::getpid()), std::to_string(self->start_time));

  ProcessSetup setup;
  setup.argv = {"sh", "-c", "exit 0"};
  // Gives the child a group id equal to its own pid, so the pgrp check below can tell it from this
  // test's group.
  setup.new_process_group = true;
  auto child = spawn_piped(setup, {StdioMode::null, StdioMode::null, StdioMode::null});
  ASSERT_TRUE(child.ok()) << child.error().full();
  // The child needs a moment to exit, hence the retries; it then stays a zombie until wait_child
  // collects it, so state 'Z' cannot be missed.
  EXPECT_TRUE(mirvane::testing::eventually([&] {
    const auto st = read_proc_stat(child->pid);
    return st && st->state == 'Z' && st->ppid == ::getpid() && st->pgrp == child->pid;
  }));
  ASSERT_TRUE(wait_child(child->pid).ok());
  EXPECT_FALSE(read_proc_stat(child->pid).has_value());
  // Ids of zero or below are turned away before a /proc path is built.
  EXPECT_FALSE(read_proc_stat(0).has_value());
  EXPECT_FALSE(read_proc_stat(-1).has_value());
}

}  // namespace
}  // namespace mirvane::platform
