// The runner with real process trees: time-outs and cancels end the whole
// group, a background job that keeps the output open does not hold the
// exit back, and the command's environment, folder and input.
#include "zorbel/machine/execution_runner.h"
#include "zorbel/machine/execution_testing.h"

#include <signal.h>

namespace zorbel {
namespace {

using testing::all_gone;
using testing::ExecFixture;
using testing::flag_of;
using testing::json;
using testing::note_pids;
using testing::text_of;

class ExecutionRunner : public ExecFixture {};

// The shell prints its own pid and those of two background sleeps, then
// waits for them.
constexpr const char* kTree = "sleep 1000 & echo $!; sleep 1000 & echo $!; echo $$; echo ready; wait";

TEST_F(ExecutionRunner, TimeoutKillsTheWholeProcessGroup) {
  auto e = start(std::string(R"({"execution_id":"tree","timeout_ms":1500,"command":")") + kTree + R"("})");
  ASSERT_TRUE(e.ok()) << e.error().full();
  auto procs = note_pids(wait_stdout(*e, "ready"));
  ASSERT_EQ(procs.size(), 3u);
  wait_done(*e);
  {
    std::lock_guard lock((*e)->mu);
    EXPECT_TRUE((*e)->state.timed_out);
    EXPECT_FALSE((*e)->state.cancelled);
    EXPECT_FALSE((*e)->state.exit_code);
  }
  EXPECT_TRUE(all_gone(procs));
}

TEST_F(ExecutionRunner, CancelKillsTheWholeProcessGroup) {
  auto e = start(std::string(R"({"execution_id":"tree","command":")") + kTree + R"("})");
  ASSERT_TRUE(e.ok());
  auto procs = note_pids(wait_stdout(*e, "ready"));
  ASSERT_EQ(procs.size(), 3u);
  ASSERT_TRUE(exec_cancel(*store_, json(R"({"execution_id":"tree"})"), std::nullopt).ok());
  wait_done(*e);
  {
    std::lock_guard lock((*e)->mu);
    EXPECT_TRUE((*e)->state.cancelled);
    EXPECT_FALSE((*e)->state.timed_out);
  }
  EXPECT_TRUE(all_gone(procs));
}

TEST_F(ExecutionRunner, BackgroundJobHoldingThePipesDoesNotHoldTheExitBack) {
  // The direct child exits at once with 5; its background job keeps stdout
  // and stderr open. The run reports 5 well before its 10-minute time-out,
  // and the job left behind does not go on running.
  auto r = run(R"({"execution_id":"bg","command":"sleep 1000 & echo $!; echo started; exit 5"})");
  ASSERT_TRUE(r.ok()) << r.error().full();
  EXPECT_EQ(r->find("exit_code")->as_u64(), 5u);
  EXPECT_FALSE(flag_of(*r, "timed_out"));
  EXPECT_FALSE(flag_of(*r, "cancelled"));
  std::string out = text_of(*r, "stdout");
  EXPECT_NE(out.find("started\n"), std::string::npos);
  auto job = out.substr(0, out.find('\n'));
  pid_t pid = static_cast<pid_t>(std::stol(job));
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    char st = testing::process_state(pid);
    if (st == 0 || st == 'Z' || st == 'X') break;
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "the background job still runs";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

TEST_F(ExecutionRunner, ExitCodeComesAfterTheOutputEnds) {
  auto r = run(R"({"command":"i=0; while [ $i -lt 2000 ]; do echo line $i; i=$((i+1)); done; exit 3"})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->find("exit_code")->as_u64(), 3u);
  EXPECT_NE(text_of(*r, "stdout").find("line 1999\n"), std::string::npos);
}

TEST_F(ExecutionRunner, StdinEnvironmentAndFolder) {
  auto r = run(R"({"argv":["cat"],"stdin":"fed through"})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(text_of(*r, "stdout"), "fed through");
  // An empty stdin is a pipe closed at once; no stdin is the null device.
  r = run(R"({"command":"cat; ls -l /proc/self/fd/0","stdin":""})");
  ASSERT_TRUE(r.ok());
  EXPECT_NE(text_of(*r, "stdout").find("pipe:"), std::string::npos);
  r = run(R"({"command":"cat; readlink /proc/self/fd/0"})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(text_of(*r, "stdout"), "/dev/null\n");
  // env entries win over the computed PATH.
  r = run(R"({"command":"echo \"$PATH|$EXTRA\"","env":{"PATH":"/only/here:/bin:/usr/bin","EXTRA":"x"}})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(text_of(*r, "stdout"), "/only/here:/bin:/usr/bin|x\n");
  // The folder: the home by default, "~/" below it, or an absolute path.
  r = run(R"({"argv":["pwd"]})");
  EXPECT_EQ(text_of(*r, "stdout"), home_.user().string() + "\n");
  std::filesystem::create_directories(home_.user() / "sub");
  r = run(R"({"argv":["pwd"],"cwd":"~/sub"})");
  EXPECT_EQ(text_of(*r, "stdout"), (home_.user() / "sub").string() + "\n");
  r = run(R"({"argv":["pwd"],"cwd":"/"})");
  EXPECT_EQ(text_of(*r, "stdout"), "/\n");
}

TEST_F(ExecutionRunner, InputTheCommandNeverReadsIsDropped) {
  // As in every role of the program, a write to a pipe whose reader has
  // gone is an error, not the end of the process.
  mirvane::platform::ignore_broken_pipe_signal();
  std::string big(1 << 20, 'x');
  auto r = run(R"({"argv":["true"],"stdin":")" + big + R"("})");
  ASSERT_TRUE(r.ok()) << r.error().full();
  EXPECT_EQ(r->find("exit_code")->as_u64(), 0u);
  EXPECT_TRUE(r->find("error")->is_null());
}

// With SIGCHLD ignored the kernel reaps children itself, so the run cannot
// collect the status of the one it started: the run ends with the error of
// that wait and reports no exit code.
TEST_F(ExecutionRunner, AFailedWaitIsRecordedAsTheRunsError) {
  struct sigaction ignore {}, saved {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &saved), 0);
  auto r = run(R"({"execution_id":"reaped","command":"echo hi; exit 4"})");
  ::sigaction(SIGCHLD, &saved, nullptr);
  ASSERT_TRUE(r.ok()) << r.error().full();
  EXPECT_EQ(r->find("exit_code")->as_i64(), -1);  // none
  EXPECT_EQ(text_of(*r, "error"), "No child processes");
  EXPECT_FALSE(flag_of(*r, "timed_out"));
  EXPECT_FALSE(flag_of(*r, "cancelled"));
}

TEST_F(ExecutionRunner, SignalledProcessHasNoExitCode) {
  auto r = run(R"({"command":"kill -9 $$"})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->find("exit_code")->as_i64(), -1);
  EXPECT_FALSE(flag_of(*r, "timed_out"));
}

TEST(ExecSpawn, TimeoutIsCapped) {
  mirvane::testing::TempHome home;
  auto run = exec_spawn(json(R"({"argv":["true"],"timeout_ms":5000000})"), std::nullopt,
                        mirvane::base::agent_runtime().executor());
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(run->timeout, std::chrono::milliseconds(1'800'000));
  kill_process_tree(*run->child);
}

}  // namespace
}  // namespace zorbel
