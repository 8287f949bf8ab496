#include "zorbel/process_control.h"

#include "eventually.h"

#include "base/files.h"
#include "zorbel/home.h"
#include "run_async.h"
#include "temp_home.h"
#include "escaping_children.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <thread>

namespace zorbel {
namespace {

using namespace std::chrono_literals;
using mirvane::testing::run_async;
namespace fs = std::filesystem;

struct ZorbelHome {
  mirvane::testing::TempDir dir;
  ZorbelHome() { ::setenv("ZORBEL_HOME", dir.path().c_str(), 1); }
  ~ZorbelHome() { ::unsetenv("ZORBEL_HOME"); }
  fs::path pids() const { return dir.path() / "pids"; }
};

bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

void wait_gone(pid_t pid) { EXPECT_TRUE(mirvane::testing::wait_process_gone(pid)) << pid; }

using mirvane::testing::kEscapees;
using mirvane::testing::read_pids;

// An agent whose shell starts three commands that leave its group or its
// session; the agent into `child`, those commands' ids into `escapees`.
void spawn_with_escapees(std::shared_ptr<AgentChild>& child, std::vector<pid_t>& escapees) {
  auto spawned = AgentChild::spawn({"/bin/sh", {"-c", kEscapees}, {}, {}}, mirvane::base::agent_runtime().executor());
  ASSERT_TRUE(spawned.ok()) << spawned.error().full();
  child = *spawned;
  auto out = child->take_stdout();
  escapees = read_pids(out->native_handle());
  ASSERT_EQ(escapees.size(), 3u);
}

TEST(AgentChild, KillTreeEndsWhatLeftTheGroupOrTheSession) {
  ZorbelHome home;
  std::shared_ptr<AgentChild> child;
  std::vector<pid_t> escapees;
  ASSERT_NO_FATAL_FAILURE(spawn_with_escapees(child, escapees));
  kill_process_tree(*child);
  for (pid_t pid : escapees) wait_gone(pid);
}

TEST(ReapStaleAgents, EndsTheWholeTreeOfAnEarlierRunsAgent) {
  ZorbelHome home;
  // An agent of "an earlier run" (its handle is never dropped: the sweep
  // alone must end it), with commands that left its group and session.
  std::shared_ptr<AgentChild> child;
  std::vector<pid_t> escapees;
  ASSERT_NO_FATAL_FAILURE(spawn_with_escapees(child, escapees));
  EXPECT_EQ(reap_stale_agents(), 1u);
  EXPECT_EQ(run_async(child->wait()).signal, SIGKILL);
  for (pid_t pid : escapees) wait_gone(pid);
}

TEST(AgentChild, RecordsKillsTheTreeAndReaps) {
  ZorbelHome home;
  AgentCommand cmd{"/bin/sh", {"-c", "sleep 1000 & echo $!; exec sleep 1000"}, {}, {}};
  auto child = AgentChild::spawn(cmd, mirvane::base::agent_runtime().executor());
  ASSERT_TRUE(child.ok()) << child.error().full();
  pid_t pid = *(*child)->pid();
  auto record = mirvane::base::read_file(home.pids() / std::to_string(pid));
  ASSERT_TRUE(record.ok());
  EXPECT_EQ(*record, *mirvane::platform::process_start_identity(pid));

  auto out = (*child)->take_stdout();
  ASSERT_TRUE(out.has_value());
  EXPECT_FALSE((*child)->take_stdout().has_value());
  std::string line;
  char c;
  while (::read(out->native_handle(), &c, 1) == 1 && c != '\n') line += c;
  pid_t grandchild = std::stoi(line);

  kill_process_tree(**child);
  EXPECT_FALSE((*child)->pid().has_value());
  EXPECT_FALSE(fs::exists(home.pids() / std::to_string(pid)));
  wait_gone(grandchild);
  kill_process_tree(**child);  // a second call does nothing
  auto st = run_async((*child)->wait());
  EXPECT_EQ(st.signal, SIGKILL);
}

TEST(AgentChild, WaitSeesTheExitAndDropKills) {
  ZorbelHome home;
  auto ex = mirvane::base::agent_runtime().executor();
  auto quick = AgentChild::spawn({"/bin/sh", {"-c", "exit 5"}, {}, {}}, ex);
  ASSERT_TRUE(quick.ok());
  EXPECT_EQ(run_async((*quick)->wait()).code, 5);
  EXPECT_FALSE(fs::exists(home.pids()) && !fs::is_empty(home.pids()));

  pid_t pid;
  {
    auto slow = AgentChild::spawn({"/bin/sh", {"-c", "exec sleep 1000"}, {}, {}}, ex);
    ASSERT_TRUE(slow.ok());
    pid = *(*slow)->pid();
  }
  EXPECT_FALSE(alive(pid));  // reaped by the drop

  auto missing = AgentChild::spawn({"/nonexistent/agent", {}, {}, {}}, ex);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "No such file or directory");
}

TEST(ReapStaleAgents, KillsOnlyMatchingRecords) {
  ZorbelHome home;
  // A process of "an earlier run": started in its own group, recorded.
  mirvane::platform::ProcessSetup setup;
  setup.argv = {"sleep", "1000"};
  setup.new_process_group = true;
  auto stale = mirvane::platform::spawn_piped(
      setup, {mirvane::platform::StdioMode::null, mirvane::platform::StdioMode::null,
             mirvane::platform::StdioMode::null});
  ASSERT_TRUE(stale.ok());
  auto other = mirvane::platform::spawn_piped(
      setup, {mirvane::platform::StdioMode::null, mirvane::platform::StdioMode::null,
             mirvane::platform::StdioMode::null});
  ASSERT_TRUE(other.ok());
  pid_record_write(stale->pid);
  // A record whose start time does not match (a recycled pid) is not killed.
  fs::create_directories(home.pids());
  ASSERT_TRUE(mirvane::base::write_file_atomic(home.pids() / std::to_string(other->pid), "1\n").ok());
  ASSERT_TRUE(mirvane::base::write_file_atomic(home.pids() / "garbage", "x").ok());

  EXPECT_EQ(reap_stale_agents(), 1u);
  auto st = mirvane::platform::wait_child(stale->pid);
  ASSERT_TRUE(st.ok());
  EXPECT_EQ(st->signal, SIGKILL);
  EXPECT_TRUE(alive(other->pid));
  EXPECT_TRUE(fs::is_empty(home.pids()));
  ::kill(other->pid, SIGKILL);
  (void)mirvane::platform::wait_child(other->pid);
}

TEST(ReapStaleAgents, EndsWhatAgentsOfAnEndedRunLeftBehind) {
  ZorbelHome home;
  namespace platform = mirvane::platform;
  // What an agent of a run that is gone had started: its owner mark names a
  // process that no longer runs with that start time. The agent itself died
  // with that run, so these hang under init now.
  const std::string ended = "1:not-a-start-time:" + zorbel_home_dir().string();
  platform::ProcessSetup left;
  left.argv = {"/bin/sh", "-c",
               "setsid sleep 1000 </dev/null >/dev/null 2>&1 & echo $!; "
               "(sleep 1001 </dev/null >/dev/null 2>&1 & echo $!); echo ready"};
  left.env[kAgentOwnerVariable] = ended;
  auto shell = platform::spawn_piped(left, {platform::StdioMode::null, platform::StdioMode::pipe,
                                            platform::StdioMode::null});
  ASSERT_TRUE(shell.ok());
  auto orphans = read_pids(shell->stdout_fd);
  ::close(shell->stdout_fd);
  (void)platform::wait_child(shell->pid);
  ASSERT_EQ(orphans.size(), 2u);

  // Left alone: a process of a run that still runs (ours), and one of
  // another home's ended run.
  auto keep = [](std::string mark) {
    platform::ProcessSetup setup;
    setup.argv = {"sleep", "1000"};
    setup.env[kAgentOwnerVariable] = std::move(mark);
    auto c = platform::spawn_piped(setup, {platform::StdioMode::null, platform::StdioMode::null,
                                          platform::StdioMode::null});
    EXPECT_TRUE(c.ok());
    return c.ok() ? c->pid : -1;
  };
  pid_t live = keep(agent_owner_mark());
  pid_t other_home = keep("1:not-a-start-time:/elsewhere");

  EXPECT_EQ(reap_stale_agents(), 0u);
  for (pid_t pid : orphans) wait_gone(pid);
  for (pid_t pid : {live, other_home}) {
    auto running = platform::try_reap(pid);
    ASSERT_TRUE(running.ok());
    EXPECT_FALSE(running->has_value()) << pid;
    ::kill(pid, SIGKILL);
    (void)platform::wait_child(pid);
  }
}

TEST(StripAnsi, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"\x1b[31mred\x1b[0m", "red"},
      {"\x1b(Bx", "(Bx"},
      {"a\x1b[123", "a"},
      {"end\x1b", "end"},
      {"\x1b\x1b[1mz", "z"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(strip_ansi_escapes(in), out);
}

TEST(StderrCollect, LinesAsShown) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Blank lines, also of no-break (U+00A0) and ideographic (U+3000) spaces,
  // are left out.
  std::string input = "\x1b[31mred\x1b[0m\n\x1b[0m\n   \n\xc2\xa0\xe3\x80\x80\t\n  spaced  \r\n" +
                      std::string(1000, 'x') +
                      "\n" + [] {
                        std::string s;
                        for (int i = 0; i < 400; ++i) s += "é";
                        return s;
                      }() + "\nbad \xff\nafter\n";
  ASSERT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(fds[1]);
  auto lines = std::make_shared<StderrLines>();
  run_async(stderr_collect_task(
      asio::posix::stream_descriptor(mirvane::base::agent_runtime().executor(), fds[0]), lines));
  auto got = lines->lines();
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[0], "red");
  EXPECT_EQ(got[1], "  spaced  ");
  EXPECT_EQ(got[2], std::string(400, 'x'));
  EXPECT_EQ(got[3].size(), 800u);
  EXPECT_EQ(got[4], "bad \xEF\xBF\xBD");
  EXPECT_EQ(got[5], "after");
}

}  // namespace
}  // namespace zorbel
