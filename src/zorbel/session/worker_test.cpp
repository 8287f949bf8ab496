// The session worker driven through the session methods with the project's
// test ACP agent: queueing, steering, interrupting, aborting, closing,
// permissions, the process budget, crashes and garbage output, and a
// restart that keeps every logged event.
#include "base/files.h"
#include "platform/process.h"
#include "session_fixture.h"
#include "zorbel/session/methods.h"
#include "zorbel/session/store.h"
#include "zorbel/session/sweep.h"

#include "run_async.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <mutex>
#include <thread>

namespace zorbel {
namespace {

using mirvane::testing::SessionFixture;
using mirvane::testing::run_async;
using Lines = std::vector<std::string>;

struct WorkerTest : ::testing::Test, SessionFixture {
  // Set before the test body calls open, so the state works in the fixture's own directory.
  void SetUp() override { ::setenv("ZORBEL_HOME", home.c_str(), 1); }
  void TearDown() override {
    // A test may end before it opened a state, hence the check. The sessions stop while
    // ZORBEL_HOME is still set.
    if (state) run_async(sessions_stop_all(state));
    ::unsetenv("ZORBEL_HOME");
  }

  // ASSERT_TRUE in a void helper returns from the helper only: a refused prompt marks the test
  // failed, but the calling test runs on.
  void prompt(const std::string& id, const std::string& turn, const std::string& text,
              const std::string& mode = "queue") {
    auto r = session_prompt(*state, id, text, mode, turn);
    ASSERT_TRUE(r.ok()) << r.error().full();
  }
};

// Polls `cond` for up to 60 seconds.
bool eventually(const std::function<bool()>& cond) {
  // The condition is tried before the clock is looked at, so it is evaluated at least once, then
  // about every 20 ms.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// `want` ends with "*": a prefix is enough.
bool line_matches(const std::string& got, const std::string& want) {
  // rfind with position 0 can only match at the start, which makes it a prefix test: "turn_ended
  // t2 failed*" accepts any error text after "failed".
  if (!want.empty() && want.back() == '*') return got.rfind(want.substr(0, want.size() - 1), 0) == 0;
  return got == want;
}

// Waits until the session's lines equal `want` (each line matched in turn).
::testing::AssertionResult lines_become(SessionFixture& f, const std::string& id, const Lines& want) {
  // The sizes must agree, so a missing or surplus line keeps the wait going. It succeeds at the
  // first moment of equality; a line logged later is not noticed here.
  bool ok = f.wait_for([&](const auto&) {
    auto got = f.lines(id);
    if (got.size() != want.size()) return false;
    for (size_t i = 0; i < got.size(); ++i)
      if (!line_matches(got[i], want[i])) return false;
    return true;
  });
  if (ok) return ::testing::AssertionSuccess();
  std::string text;
  // The lines are read again after the wait ran out, so the message shows the state at the
  // failure.
  for (const auto& l : f.lines(id)) text += "\n  " + l;
  return ::testing::AssertionFailure() << "lines are:" << text;
}

// What agent_start logs when a permit is free at once: `starting` before the backend is started,
// `idle` once it is attached.
const Lines kColdStart = {"status starting", "status idle"};

Lines cat(std::initializer_list<Lines> parts) {
  Lines out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// One row: what the test does, and the session's whole event sequence.
struct Row {
  // `want` covers the session from its creation, including the lines `act` has already waited for.
  const char* name;
  std::function<void(WorkerTest&, const std::string&)> act;
  Lines want;
};

// The rows share one opened state, but each gets a session of its own, so turn ids such as t1 can
// be used again in every row.
TEST_F(WorkerTest, CommandSequencesGiveTheirEvents) {
  open(config_with_fake());
  const std::vector<Row> rows = {
      {"a first prompt starts the agent, a second finds it warm",
       [](WorkerTest& t, const std::string& id) {
         // The whole first sequence is awaited before t2 is sent. Sent earlier, t2 could meet a
         // running turn and log a `queued` line; now it finds the agent idle and logs neither that
         // nor a second start.
         t.prompt(id, "t1", "hello");
         ASSERT_TRUE(lines_become(t, id, cat({{"user_message t1"}, kColdStart,
                                              {"turn_started t1", "status running",
                                               "turn_ended t1 completed", "status idle"}})));
         t.prompt(id, "t2", "hello");
       },
       cat({{"user_message t1"}, kColdStart,
            {"turn_started t1", "status running", "turn_ended t1 completed", "status idle",
             "user_message t2", "turn_started t2", "status running", "turn_ended t2 completed",
             "status idle"}})},
      {"queued prompts wait in order; an interrupt goes first and aborts the running turn",
       [](WorkerTest& t, const std::string& id) {
         // This prompt keeps its turn running until it is cancelled. Each later prompt is sent
         // only after the line of the one before, which fixes the positions: t2 is queued at 1, t3
         // at 2. The interrupt t4 gets no `queued` line and runs ahead of both, so the order is
         // t4, t2, t3. The status stays `running` from turn to turn and becomes `idle` only after
         // the last.
         t.prompt(id, "t1", "wait");
         ASSERT_TRUE(t.wait_line(id, "status running"));
         t.prompt(id, "t2", "hello");
         ASSERT_TRUE(t.wait_line(id, "queued t2 1"));
         t.prompt(id, "t3", "hello");
         ASSERT_TRUE(t.wait_line(id, "queued t3 2"));
         t.prompt(id, "t4", "hello", "interrupt");
       },
       cat({{"user_message t1"}, kColdStart,
            {"turn_started t1", "status running", "user_message t2", "queued t2 1",
             "user_message t3", "queued t3 2", "user_message t4", "turn_ended t1 aborted",
             "turn_started t4", "turn_ended t4 completed", "turn_started t2",
             "turn_ended t2 completed", "turn_started t3", "turn_ended t3 completed",
             "status idle"}})},
      {"an ACP agent cannot be steered: the prompt is queued; abort ends queued then running",
       [](WorkerTest& t, const std::string& id) {
         // agent_steer answers `unsupported` for an ACP backend, so t2 lands in the queue like an
         // ordinary prompt. The abort then ends t2 and t3, which never started, before the running
         // t1.
         t.prompt(id, "t1", "wait");
         ASSERT_TRUE(t.wait_line(id, "status running"));
         t.prompt(id, "t2", "hello", "steer");
         ASSERT_TRUE(t.wait_line(id, "queued t2 1"));
         t.prompt(id, "t3", "hello");
         ASSERT_TRUE(t.wait_line(id, "queued t3 2"));
         ASSERT_TRUE(session_abort(*t.state, id).ok());
       },
       cat({{"user_message t1"}, kColdStart,
            {"turn_started t1", "status running", "user_message t2", "queued t2 1",
             "user_message t3", "queued t3 2", "turn_ended t2 aborted (cancelled before start)",
             "turn_ended t3 aborted (cancelled before start)", "turn_ended t1 aborted",
             "status idle"}})},
      {"an idle session with its agent gets no queued event",
       [](WorkerTest& t, const std::string& id) {
         // The warm-up starts the agent with nothing queued. Waiting for both start lines makes
         // sure the prompt meets an idle agent, so its turn starts without another start in
         // between.
         ASSERT_TRUE(session_warm(*t.state, id).ok());
         ASSERT_TRUE(lines_become(t, id, kColdStart));
         t.prompt(id, "t1", "hello");
       },
       cat({kColdStart,
            {"user_message t1", "turn_started t1", "status running", "turn_ended t1 completed",
             "status idle"}})},
      {"full access answers permission requests by policy",
       [](WorkerTest& t, const std::string& id) { t.prompt(id, "t1", "tool"); },
       cat({{"user_message t1"}, kColdStart,
            {"turn_started t1", "status running", "permission_request policy",
             "permission_resolved allow policy", "turn_ended t1 completed", "status idle"}})},
      {"garbage on the agent's output is skipped",
       [](WorkerTest& t, const std::string& id) { t.prompt(id, "t1", "garbage"); },
       cat({{"user_message t1"}, kColdStart,
            {"turn_started t1", "status running", "turn_ended t1 completed", "status idle"}})},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string id = create().id;
    ASSERT_FALSE(id.empty());
    row.act(*this, id);
    // EXPECT rather than ASSERT, so a failing row still closes its session and the remaining rows
    // run; the trace above names the row in the message.
    EXPECT_TRUE(lines_become(*this, id, row.want));
    (void)run_async(session_close(state, id));
  }
}

// Runs the same "tool" prompt at the two access levels the table above leaves out: read_only is
// denied by policy, while ask leaves the request to a client.
TEST_F(WorkerTest, ReadOnlyDeniesAndAskWaitsForTheClient) {
  open(config_with_fake());
  const std::string ro = create("fake", "read_only").id;
  prompt(ro, "t1", "tool");
  EXPECT_TRUE(lines_become(*this, ro,
                           cat({{"user_message t1"}, kColdStart,
                                {"turn_started t1", "status running", "permission_request policy",
                                 "permission_resolved deny policy", "turn_ended t1 completed",
                                 "status idle"}})));

  const std::string ask = create("fake", "ask").id;
  prompt(ask, "t1", "tool");
  ASSERT_TRUE(wait_line(ask, "status waiting"));
  // on_permission_request sets the status before it writes the count, so the `waiting` line can be
  // seen while the count is still 0. That is why this is polled.
  EXPECT_TRUE(eventually([&] { return session_meta_by_id(*state, ask)->pending_approvals == 1; }));
  std::string request_id;
  // `received` holds the events of both sessions, so the request is picked by session id as well
  // as by type.
  for (const auto& env : received)
    if (auto* p = env.event.get<AgentEvent::PermissionRequest>(); p && env.session_id == ask)
      request_id = p->request_id;
  ASSERT_EQ(request_id.size(), 12u);
  // Neither an unknown id nor an invalid decision may use up the real request: the approval that
  // follows with the right id must still succeed.
  auto bad = run_async(session_approve(*state, ask, "nope", "allow"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().full(), "no pending permission request `nope`");
  auto wrong = run_async(session_approve(*state, ask, request_id, "maybe"));
  EXPECT_EQ(wrong.error().full(), "decision must be allow, allow_session or deny");
  ASSERT_TRUE(run_async(session_approve(*state, ask, request_id, "allow_session")).ok());
  ASSERT_TRUE(wait_line(ask, "turn_ended t1 completed"));
  EXPECT_TRUE(session_meta_by_id(*state, ask)->allow_session);
  // The same question again is answered for the session at once.
  auto again = run_async(session_approve(*state, ask, request_id, "allow"));
  // on_approve took the entry out of pending_ with the first answer, so the same id is now
  // unknown.
  EXPECT_EQ(again.error().full(), "no pending permission request `" + request_id + "`");
  // The second turn asks again, but allow_session is now set in the meta, so on_permission_request
  // decides without a client. The two lines looked for below differ in the last word, which tells
  // who decided: `client` for t1, `session` for t2.
  prompt(ask, "t2", "tool");
  ASSERT_TRUE(wait_line(ask, "turn_ended t2 completed"));
  auto got = lines(ask);
  EXPECT_NE(std::find(got.begin(), got.end(), "permission_resolved allow_session client"), got.end());
  EXPECT_NE(std::find(got.begin(), got.end(), "permission_resolved allow_session session"), got.end());
  EXPECT_EQ(session_meta_by_id(*state, ask)->pending_approvals, 0u);
}

TEST_F(WorkerTest, ALostConversationIsRetriedOnceInANewOne) {
  open(config_with_fake());
  const std::string id = create().id;
  prompt(id, "t1", "hello");
  // The first turn must be over before `received` is cleared, or its late lines would mix with
  // those of t2 compared below.
  ASSERT_TRUE(lines_become(*this, id,
                           cat({{"user_message t1"}, kColdStart,
                                {"turn_started t1", "status running", "turn_ended t1 completed",
                                 "status idle"}})));
  // Without a stored native_id the retry in retry_check does not apply, so the test waits until
  // the session has one.
  ASSERT_TRUE(eventually([&] { return session_meta_by_id(*state, id)->native_id.has_value(); }));
  const std::string first_native = *session_meta_by_id(*state, id)->native_id;
  received.clear();
  prompt(id, "t2", "lost");
  // One user_message but two `turn_started t2`: the retry puts the same turn back at the front of
  // the queue. No `suspended` appears between the attempts, because drop_agent_for_retry sets no
  // status. The second failure ends the turn, as not_found_retried_ is then set.
  EXPECT_TRUE(lines_become(
      *this, id,
      {"user_message t2", "turn_started t2", "status running",
       "error the previous conversation was not found; starting a new one", "status starting",
       "status idle", "turn_started t2", "status running", "turn_ended t2 failed*", "status idle"}));
  // The second failure in the same worker was not retried; the failed
  // attempt was not counted as a turn.
  EXPECT_EQ(session_meta_by_id(*state, id)->turns, 2u);
  EXPECT_EQ(first_native, "fake-session-1");
}

TEST_F(WorkerTest, ACrashEndsTheTurnFailedAndTheNextPromptStartsAFreshAgent) {
  open(config_with_fake());
  const std::string id = create().id;
  prompt(id, "t1", "crash");
  // `suspended` is the last thing on_exited does, after the end of the turn is logged and the live
  // flag cleared, so the checks below need no polling.
  ASSERT_TRUE(wait_line(id, "status suspended"));
  auto got = lines(id);
  ASSERT_GE(got.size(), 6u);
  EXPECT_TRUE(std::any_of(got.begin(), got.end(),
                          [](const std::string& l) { return l.rfind("turn_ended t1 failed", 0) == 0; }));
  EXPECT_FALSE(session_meta_by_id(*state, id)->live);
  // No agent is attached any more, so this prompt has to go through agent_start again, which sets
  // the live flag once the new one is up.
  prompt(id, "t2", "hello");
  ASSERT_TRUE(wait_line(id, "turn_ended t2 completed"));
  EXPECT_TRUE(session_meta_by_id(*state, id)->live);
}

TEST_F(WorkerTest, CloseAbortsRunningAndQueuedTurnsAndRefusesLaterCommands) {
  open(config_with_fake());
  const std::string id = create().id;
  // Builds one running and two queued turns, each step awaited, so that the close meets exactly
  // this state.
  prompt(id, "t1", "wait");
  ASSERT_TRUE(wait_line(id, "status running"));
  prompt(id, "t2", "hello");
  ASSERT_TRUE(wait_line(id, "queued t2 1"));
  prompt(id, "t3", "hello");
  ASSERT_TRUE(wait_line(id, "queued t3 2"));
  auto found = session_lookup(*state, id);
  ASSERT_TRUE(found.ok());
  // The Close command is sent straight to the worker's queue with its own reply channel; rx.wait()
  // blocks until the worker has answered.
  auto [tx, rx] = mirvane::base::make_oneshot<bool>();
  ASSERT_FALSE(found->sender.send(command::Close{std::move(tx), false}));
  EXPECT_EQ(rx.wait(), std::optional<bool>(true));
  // The running turn ends first and the queued ones follow in order, each with the reason. An
  // abort ends them the other way round.
  EXPECT_TRUE(lines_become(
      *this, id,
      cat({{"user_message t1"}, kColdStart,
           {"turn_started t1", "status running", "user_message t2", "queued t2 1",
            "user_message t3", "queued t3 2", "turn_ended t1 aborted (the session was closed)",
            "turn_ended t2 aborted (the session was closed)",
            "turn_ended t3 aborted (the session was closed)", "status closed"}})));
  // The prompt is refused, yet its user_message is expected in the log.
  auto refused = session_prompt(*state, id, "hello", std::nullopt, std::string("t4"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().full(), "session is closed");
  EXPECT_TRUE(wait_line(id, "user_message t4"));  // logged all the same
  EXPECT_FALSE(session_meta_by_id(*state, id)->live);
}

TEST_F(WorkerTest, AFullProcessBudgetSuspendsTheOldestIdleSession) {
  auto config = config_with_fake();
  // One permit for all sessions: the warmed session a holds it when b gets its prompt.
  config.max_live = 1;
  open(config);
  const std::string a = create().id;
  ASSERT_TRUE(session_warm(*state, a).ok());
  ASSERT_TRUE(lines_become(*this, a, kColdStart));
  const std::string b = create().id;
  prompt(b, "t1", "hello");
  // b has a prompt queued, so agent_start does not give up without a permit: it sets `waiting`,
  // has an idle session evicted and waits for the permit that a gives back. Hence `waiting` is b's
  // second line, right after its user_message.
  ASSERT_TRUE(wait_line(b, "turn_ended t1 completed"));
  EXPECT_TRUE(lines_become(*this, a, cat({kColdStart, {"status suspended"}})));
  EXPECT_EQ(lines(b).at(1), "status waiting");
  EXPECT_EQ(sessions_count_live(*state), 1u);
  // A warm-up while the budget is taken does nothing and logs nothing.
  ASSERT_TRUE(session_warm(*state, a).ok());
  const auto before = lines(a).size();
  // A whole turn of b gives a's worker time to act on the warm-up before its lines are counted
  // again.
  prompt(b, "t2", "hello");
  ASSERT_TRUE(wait_line(b, "turn_ended t2 completed"));
  EXPECT_EQ(lines(a).size(), before);
}

TEST_F(WorkerTest, ARestartKeepsEveryLoggedEventAndContinuesTheNumbering) {
  open(config_with_fake());
  const std::string id = create().id;
  prompt(id, "t1", "hello");
  ASSERT_TRUE(wait_line(id, "turn_ended t1 completed"));
  ASSERT_TRUE(wait_line(id, "status idle"));
  // Stopped before the history is read, so that events logged while stopping are part of what the
  // restart must keep.
  run_async(sessions_stop_all(state));
  auto before = session_history(*state, id, 0, std::nullopt);
  ASSERT_TRUE(before.ok());
  const uint64_t last = before->events.back().seq;
  // The old state is let go before a second one opens on the same directory.
  state.reset();

  // With the list emptied, its front is the first event after the restart: if the last stored
  // number was 20, the new prompt must begin at 21.
  received.clear();
  open(config_with_fake());
  auto meta = session_meta_by_id(*state, id);
  ASSERT_TRUE(meta.ok());
  EXPECT_EQ(meta->status, SessionStatus::suspended);
  EXPECT_FALSE(meta->live);
  EXPECT_EQ(meta->last_seq, last);
  auto after = session_history(*state, id, 0, std::nullopt);
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(after->events, before->events);
  prompt(id, "t2", "hello");
  ASSERT_TRUE(wait_line(id, "turn_ended t2 completed"));
  EXPECT_EQ(received.front().seq, last + 1);
}

// The history file follows a running turn: what the agent said is there
// within the save window, with the turn still running, so a crash of the
// daemon does not take it along.
TEST_F(WorkerTest, TheHistoryFileFollowsARunningTurn) {
  open(config_with_fake());
  const std::string id = create().id;
  prompt(id, "t1", "wait");
  // The agent's text has reached the client, but this prompt does not end by itself, so what the
  // file holds next cannot come from the save at a turn's end.
  ASSERT_TRUE(wait_for([&](const auto& got) {
    for (const auto& env : got)
      if (const auto* d = env.event.template get<AgentEvent::TextDelta>(); d && d->text == "waiting") return true;
    return false;
  }));
  const auto file = session_history_path(*state, id);
  std::vector<EventEnvelope> stored;
  EXPECT_TRUE(eventually([&] {
    // A file that cannot be read or parsed yet counts as not ready and is tried again.
    auto text = mirvane::base::read_file(file);
    if (!text.ok()) return false;
    auto envs = mirvane::base::codec::from_json<std::vector<EventEnvelope>>(*text);
    if (!envs.ok()) return false;
    stored = std::move(*envs);
    for (const auto& env : stored)
      if (const auto* d = env.event.get<AgentEvent::TextDelta>(); d && d->text == "waiting") return true;
    return false;
  }));
  // No stored event ends the turn, which shows that the file was written while it was still
  // running.
  for (const auto& env : stored) EXPECT_FALSE(env.event.get<AgentEvent::TurnEnded>()) << env.seq;
  ASSERT_TRUE(session_abort(*state, id).ok());
}

TEST_F(WorkerTest, AgentProcessesAreReportedWhenStartedAndWhenLetGo) {
  // The callbacks run outside the test's own thread, so both lists and the flags are guarded.
  std::mutex mu;
  std::vector<std::pair<std::string, pid_t>> started;
  std::vector<pid_t> ended;
  // Whether each was reported before it ran its program: still a copy of
  // this test program then.
  std::vector<bool> before_it_ran;
  open(config_with_fake());
  state->set_agent_started([&](const std::string& name, pid_t pid) {
    // Checked at once inside the callback, as it is only true until the process runs its program.
    const bool held = mirvane::platform::is_running_executable(pid);
    std::lock_guard lock(mu);
    started.emplace_back(name, pid);
    before_it_ran.push_back(held);
  });
  state->set_agent_ended([&](pid_t pid) {
    std::lock_guard lock(mu);
    ended.push_back(pid);
  });
  // Copies both lists under one lock, so a start and an end are seen as of the same moment.
  auto snapshot = [&] {
    std::lock_guard lock(mu);
    return std::make_pair(started, ended);
  };
  CreateParams p;
  p.agent = "fake";
  p.cwd = work;
  p.access = "full";
  p.name = "agent-a";
  auto meta = session_create(state, std::move(p));
  ASSERT_TRUE(meta.ok()) << meta.error().full();
  const std::string id = meta->id;

  // A crash lets go of the agent that ran.
  prompt(id, "t1", "crash");
  ASSERT_TRUE(wait_line(id, "status suspended"));
  ASSERT_TRUE(eventually([&] { return !snapshot().second.empty(); }));
  auto [s1, e1] = snapshot();
  // One report for one start: agent_start reports again only when the backend ends up with a
  // process other than the one told before it ran.
  ASSERT_EQ(s1.size(), 1u);
  EXPECT_EQ(s1[0].first, "agent-a");
  EXPECT_EQ(e1, std::vector<pid_t>{s1[0].second});

  // The next prompt starts a fresh agent; closing the session lets go of it.
  prompt(id, "t2", "hello");
  ASSERT_TRUE(wait_line(id, "turn_ended t2 completed"));
  ASSERT_EQ(snapshot().first.size(), 2u);
  (void)run_async(session_close(state, id));
  ASSERT_TRUE(eventually([&] { return snapshot().second.size() == 2; }));
  auto [s2, e2] = snapshot();
  EXPECT_NE(s2[1].second, s2[0].second);
  // Ends come in the order of the starts: the crashed agent's first, then the one the close let
  // go.
  EXPECT_EQ(e2, (std::vector<pid_t>{s2[0].second, s2[1].second}));
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(before_it_ran, (std::vector<bool>{true, true}));
  }
  // Each process is reported gone once, also when the state stops.
  run_async(sessions_stop_all(state));
  // agent_shutdown empties agent_pid_ as it reports, so stopping the state adds no third end.
  EXPECT_EQ(snapshot().second.size(), 2u);
  // The callbacks refer to locals of this test, while the state lives on until after the body, so
  // they are removed here.
  state->set_agent_started({});
  state->set_agent_ended({});
}

}  // namespace
}  // namespace zorbel
