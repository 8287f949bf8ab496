// The turn driver on its own: agent events applied to a thread in hub
// steps, without an agent. A prompt the driver dispatches only turns
// "Sending" here: the session work it posts waits on a loop the test never
// runs.
#include "core/hub/runs/turn_driver.h"

#include "core/hub/actor/hub_live.h"
#include "core/hub/actor/hub_run_fixture.h"
#include "core/hub/tasks/hub_task_runs.h"
#include "core/hub/actor/hub_test_support.h"
#include "core/hub/bot_state/bot_memory.h"
#include "base/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace mirvane::core {
namespace {

using E = zorbel::AgentEvent;
using testing::transcript;

// The middle two values differ by 5000 so that a test can tell which one the note is made from:
// heartbeat(61999, true) carries 66999 and 61999, and the note has to read 61s, not 66s.
E heartbeat(std::uint64_t idle_ms, bool stalled) { return E::Heartbeat{"t1", idle_ms + 5000, idle_ms, stalled}; }
// `outcome` has to be a word parse_turn_outcome knows, because its result is dereferenced straight
// away. The outcome and the error are independent here, so a test can send a failed end that
// carries no error text.
E ended(std::string turn, std::string outcome = "completed", std::optional<std::string> error = {}) {
  E::TurnEnded e;
  e.turn_id = std::move(turn);
  e.outcome = *zorbel::parse_turn_outcome(outcome);
  e.error = std::move(error);
  return e;
}
zorbel::BackgroundTask bg(std::string id, std::string status) {
  zorbel::BackgroundTask t;
  t.id = std::move(id);
  t.kind = "shell";
  t.status = zorbel::task_status_from_text(status);
  return t;
}
// Running tasks get the ids r0, r1 and so on, finished ones d0, d1. tasks(1, 1) is therefore r0
// running and d0 completed: a list of two with one task still at work. The r ids match those the
// background test seeds, so a lower count reads as the same tasks ending.
E tasks(std::size_t running, std::size_t done = 0) {
  E::Tasks e;
  for (std::size_t i = 0; i < running; ++i) e.tasks.push_back(bg("r" + std::to_string(i), "running"));
  for (std::size_t i = 0; i < done; ++i) e.tasks.push_back(bg("d" + std::to_string(i), "completed"));
  return e;
}

// Threads 1 and 3 of this device; thread 2 is a member of chat 1.
struct Driver : testing::HubFixture {
  Driver() {
    // State is only written inside a step, here as in the rest of the fixture. Threads 1 and 3
    // stay plain, which gives the tests a chat that has a member and an unrelated thread to
    // compare with.
    step([](HubState& s, const HubCtx&) {
      for (std::uint64_t id : {1, 2, 3}) {
        Thread t = testing::plain_thread(id, "codex");
        if (id == 2) {
          t.member_of = 1;
          t.bot = "helper";
        }
        s.store.threads.push_back(std::move(t));
      }
      return 0;
    });
  }
  // Each event gets a hub step of its own, so the state and the notices can be examined between
  // two events. The lambda moves from `e`, which this function owns, so callers keep their own
  // copy unless they move it in.
  void drive(std::uint64_t thread, E e) {
    step([&](HubState& s, const HubCtx& c) {
      drive_turn(s, c, thread, std::move(e));
      return 0;
    });
  }
  // Appends straight to the thread's queue without going through the driver, so queueing never
  // dispatches anything by itself. The order of calls is the order of the queue, and the default
  // `state` is Waiting. A test can also place a prompt in the middle of its life, for example
  // Sending, without playing the earlier steps.
  void queue(std::uint64_t thread, std::string turn, std::string text, PromptState state = {},
             bool fresh = false) {
    step([&](HubState& s, const HubCtx&) {
      auto m = UserMessage::from_text(std::move(text));
      m.fresh = fresh;
      filled(hub_run(s, thread).pending).push_back(PendingPrompt{std::move(turn), std::move(m), std::move(state)});
      return 0;
    });
  }
  // A scheduled task whose run waits for `turn`.
  void task_for(std::string turn, std::uint64_t thread) {
    // The link from turn id to task in `task_runs.turns` is what lets the end of that turn settle
    // the task. The status starts as Running so that a later Succeeded or Failed can only come
    // from the driven events.
    step([&](HubState& s, const HubCtx&) {
      ScheduledTask t;
      t.id = "task";
      t.title = "T";
      t.prompt = "P";
      t.last_status = RunStatus::Running;
      s.store.tasks.push_back(std::move(t));
      s.task_runs.turns[turn] = {"task", thread};
      return 0;
    });
  }
  // Looks at the first stored task, so task_for has to come first; at() throws when there is none.
  std::pair<RunStatus, std::optional<std::string>> task_end() {
    return read([](const HubState& s) {
      return std::make_pair(s.store.tasks.at(0).last_status, s.store.tasks.at(0).last_error);
    });
  }
  // A thread with no run state and a run without a note both come back as nullopt, so tests need
  // not care which of the two the driver leaves behind.
  std::optional<std::string> note(std::uint64_t thread) {
    return read([&](const HubState& s) -> std::optional<std::string> {
      auto* it = hub_run_get(s, thread, &ThreadRun::note);
      if (!it) return std::nullopt;
      return *it;
    });
  }
  // The front prompt's state: "-" (none), "Waiting", "Sending",
  // "Accepted" or "Accepted queued".
  std::string front(std::uint64_t thread) {
    // "Failed" is what remains once the three other states are ruled out, so a newly added prompt
    // state would also show up under that name until it gets a branch here.
    return read([&](const HubState& s) -> std::string {
      auto* it = hub_run_get(s, thread, &ThreadRun::pending);
      if (!it || it->empty()) return "-";
      const auto& st = it->front().state.state;
      if (std::holds_alternative<PromptState::Waiting>(st)) return "Waiting";
      if (std::holds_alternative<PromptState::Sending>(st)) return "Sending";
      if (auto* a = std::get_if<PromptAccepted>(&st)) return a->queued ? "Accepted queued" : "Accepted";
      return "Failed";
    });
  }
  // The thread has to exist in the store, since the lookup is dereferenced. A test on a missing
  // thread reads the run state instead.
  std::vector<std::string> items(std::uint64_t thread) {
    return read([&](const HubState& s) { return transcript(*hub_state_thread(s, thread)); });
  }
  // Counts over everything in `notes` since the fixture was made or the list was last cleared.
  // Adding the bool counts 1 for a match, and the leading `x &&` skips empty entries before they
  // are read.
  std::size_t changed(std::uint64_t thread) const {
    std::size_t n = 0;
    for (const auto& x : notes) n += x && x->kind == HubEvent::Kind::ThreadChanged && x->thread == thread;
    return n;
  }
  // The member pointer picks the set, such as `running` or `unread`. The overload below takes a
  // flag of the run instead, and the type of the pointer decides between them.
  bool in(const std::unordered_set<std::uint64_t> HubState::*set, std::uint64_t thread) {
    return read([&](const HubState& s) { return (s.*set).count(thread) > 0; });
  }
  bool in(bool ThreadRun::*flag, std::uint64_t thread) {
    return read([&](const HubState& s) { return hub_run_flag(s, thread, flag); });
  }
};

TEST(TurnDriver, NotesShowStallsAndRetriesUntilOutputOrTheTurnsEnd) {
  // `events` are driven in order into a new thread, and `note` is what must be left after the last
  // one. Most rows begin with the same stall, so the second event alone explains the difference.
  struct Case {
    const char* name;
    std::vector<E> events;
    std::optional<std::string> note;
  };
  // The seconds are cut off, not rounded: 61999 ms gives 61, and 999 ms gives 0.
  const std::optional<std::string> stalled = "No output for 61s";
  const Case cases[] = {
      {"a stalled heartbeat, in whole seconds", {heartbeat(61999, true)}, stalled},
      {"under a second", {heartbeat(999, true)}, "No output for 0s"},
      {"a heartbeat that is not stalled sets nothing", {heartbeat(120000, false)}, std::nullopt},
      {"and leaves a note in place", {heartbeat(61999, true), heartbeat(1000, false)}, stalled},
      {"a later stall counts on", {heartbeat(61999, true), heartbeat(75000, true)}, "No output for 75s"},
      {"text clears it", {heartbeat(61999, true), E::TextDelta{"hi", {}}}, std::nullopt},
      {"reasoning clears it", {heartbeat(61999, true), E::Reasoning{"hm"}}, std::nullopt},
      {"a tool start clears it", {heartbeat(61999, true), E::ToolStart{"c1", "shell", {}}}, std::nullopt},
      {"a tool end clears it", {heartbeat(61999, true), E::ToolEnd{"c1", true, "out", {}}}, std::nullopt},
      {"a model retry", {E::Retrying{"overloaded (529)"}}, "Retrying… overloaded (529)"},
      {"a retry replaces a stall", {heartbeat(61999, true), E::Retrying{"x"}}, "Retrying… x"},
      {"a plan leaves it", {heartbeat(61999, true), E::Plan{base::codec::Value::array()}}, stalled},
      {"an error leaves it", {heartbeat(61999, true), E::Error{"bad"}}, stalled},
      {"an approval request leaves it",
       {heartbeat(61999, true), E::PermissionRequest{"r1", "shell", "Run", {}, {"allow", "deny"}, 0, {}}},
       stalled},
      {"the turn's end clears it",
       {E::TurnStarted{"t1"}, heartbeat(61999, true), ended("t1")},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each row; a note left by the previous row would otherwise make a "leaves
    // it" row pass for the wrong reason.
    Driver f;
    for (const auto& e : c.events) f.drive(1, e);
    EXPECT_EQ(f.note(1), c.note);
    // Every event that reaches the transcript tells the windows.
    EXPECT_EQ(f.changed(1), c.events.size());
  }
}

TEST(TurnDriver, StatusMovesTheRunStateAndARestDispatchesTheNextPrompt) {
  // Chat opens thread 1. That counts as watching for thread 2, its member, but not for thread 3,
  // which is why the two rows using it expect opposite unread marks.
  enum class Watch { None, Itself, Chat };
  struct Case {
    const char* name;
    std::uint64_t thread;
    bool running_before;
    Watch watch;
    // nullopt leaves the queue empty, which front() then reports as "-".
    std::optional<PromptState> front;
    const char* status;
    bool running, unread;
    const char* front_after;
  };
  // An accepted prompt is already with the agent, so going idle must neither send it again nor
  // mark the thread unread: more output is on its way. A waiting prompt does not hold the unread
  // mark back, even though the same step sends it.
  const PromptState waiting{}, accepted{PromptAccepted{false}};
  const Case cases[] = {
      {"any other status runs", 1, false, Watch::None, waiting, "waiting", true, false, "Waiting"},
      {"idle ends the run, unread, next prompt sent", 1, true, Watch::None, waiting, "idle", false, true,
       "Sending"},
      {"suspended as idle", 1, true, Watch::None, std::nullopt, "suspended", false, true, "-"},
      {"a watched thread is not unread", 1, true, Watch::Itself, waiting, "idle", false, false, "Sending"},
      {"a member of a watched chat is not unread", 2, true, Watch::Chat, std::nullopt, "idle", false, false,
       "-"},
      {"another watched thread does not count", 3, true, Watch::Chat, std::nullopt, "idle", false, true, "-"},
      {"idle on a thread that did not run: not unread, still dispatches", 1, false, Watch::None, waiting,
       "idle", false, false, "Sending"},
      {"a prompt already accepted keeps the thread busy", 1, true, Watch::None, accepted, "idle", false,
       false, "Accepted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Driver f;
    f.step([&](HubState& s, const HubCtx&) {
      // The running mark is seeded directly, so the row's status event is the first thing the
      // driver sees. It matters because unread is set on the change from running to idle, not on
      // idle as such.
      if (c.running_before) s.running.insert(c.thread);
      if (c.watch == Watch::Itself) s.opened_thread = c.thread;
      if (c.watch == Watch::Chat) s.opened_thread = 1;
      return 0;
    });
    if (c.front) f.queue(c.thread, "t1", "next", *c.front);
    f.drive(c.thread, E::Status{*zorbel::parse_session_status(c.status)});
    // All three are checked after the single event: the run mark, the unread mark and the queue
    // have to change together in one step.
    EXPECT_EQ(f.in(&HubState::running, c.thread), c.running);
    EXPECT_EQ(f.in(&HubState::unread, c.thread), c.unread);
    EXPECT_EQ(f.front(c.thread), c.front_after);
  }
}

// The agent says a turn ended and, as an event of its own, that it is idle.
// Between the two the published thread must not read as still running
// when nothing else is coming: a `run --wait` returns on the end, and a
// `show` right after it must see the thread idle.
TEST(TurnDriver, ATurnsEndLeavesTheThreadAtRestUnlessMoreIsComing) {
  // The four kinds differ in who holds the next prompt: no one, the hub (Waiting), or the agent's
  // side (Sending and Queued). After the turn's end all but Nothing keep the thread running, but
  // for a Waiting prompt the idle status still has to come before it is sent.
  enum class Behind { Nothing, Waiting, Sending, Queued };
  struct Case {
    const char* name;
    Behind behind;     // a prompt queued after the turn
    const char* ends;  // the turn whose end arrives
    bool watched;
    bool running, unread;
  };
  const Case cases[] = {
      {"nothing behind: at rest with its end", Behind::Nothing, "t1", false, false, true},
      {"watched: at rest, not unread", Behind::Nothing, "t1", true, false, false},
      {"a prompt the agent queued keeps it running", Behind::Queued, "t1", false, true, false},
      {"a prompt on its way keeps it running", Behind::Sending, "t1", false, true, false},
      {"a waiting prompt keeps it until the agent rests", Behind::Waiting, "t1", false, true, false},
      {"the end of another turn leaves the open one running", Behind::Nothing, "t0", false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Driver f;
    if (c.watched) {
      f.step([](HubState& s, const HubCtx&) {
        s.opened_thread = 1;
        return 0;
      });
    }
    // The turn has to be started for its end to be matched to it. With t1 open, ended("t0") is
    // still recorded among the ended turns but does not take the thread out of `running`.
    f.drive(1, E::TurnStarted{"t1"});
    f.drive(1, E::Status{zorbel::SessionStatus::running});
    f.drive(1, E::TextDelta{"Hi", {}});
    // The next prompt is queued after t1 has started, so it stands behind the turn rather than
    // being taken for its own prompt.
    if (c.behind == Behind::Waiting) f.queue(1, "t2", "next");
    if (c.behind == Behind::Sending) f.queue(1, "t2", "next", PromptState{PromptState::Sending{}});
    if (c.behind == Behind::Queued) f.queue(1, "t2", "next", PromptState{PromptAccepted{true}});
    f.drive(1, ended(c.ends));
    EXPECT_EQ(f.in(&HubState::running, 1), c.running);
    EXPECT_EQ(f.in(&HubState::unread, 1), c.unread);
    // What the feed publishes for the thread after that step.
    const Live live = f.read([](const HubState& s) { return hub_thread_live(s, 1); });
    EXPECT_EQ(live.running, c.running);
    // Exactly one end is expected even in the row that ends t0: recording an end does not depend
    // on whether it closes the open turn.
    ASSERT_EQ(live.ended.size(), 1u);
    EXPECT_EQ(live.ended.back().turn_id, c.ends);
    // A waiting prompt is not sent before the agent rests.
    if (c.behind == Behind::Waiting) {
      EXPECT_EQ(f.front(1), "Waiting");
    }

    // The agent's idle status that follows ends the run in every case and
    // lets a waiting prompt go.
    f.drive(1, E::Status{zorbel::SessionStatus::idle});
    EXPECT_FALSE(f.in(&HubState::running, 1));
    // A prompt already handed to the agent means that this idle is not the end of the work, so the
    // thread is not marked unread. In the Waiting row the mark is set although the prompt goes out
    // in the same step.
    const bool handed_on = c.behind == Behind::Sending || c.behind == Behind::Queued;
    EXPECT_EQ(f.in(&HubState::unread, 1), !c.watched && !handed_on);
    if (c.behind == Behind::Waiting) {
      EXPECT_EQ(f.front(1), "Sending");
    }
  }
}

TEST(TurnDriver, ABotsOwnChatFilesItsMemoryNotesAtTheTurnsEnd) {
  Driver f;
  f.step([](HubState& s, const HubCtx&) {
    // Thread 1 has a bot but no `member_of`, which makes it the bot's own chat; thread 2 is a
    // bot's member thread and would not fit this test.
    hub_state_thread(s, 1)->bot = "bot_ada";
    return 0;
  });
  f.drive(1, E::TurnStarted{"t1"});
  // The remember block arrives inside ordinary answer text. Filing waits for the turn's end, so
  // the transcript is checked only after that, when both the block and the line break before it
  // must be gone.
  f.drive(1, E::TextDelta{"Noted.\n<remember>the team ships on Fridays</remember>", {}});
  f.drive(1, ended("t1"));
  auto memory = base::read_file(bot_memory_path("bot_ada").value());
  ASSERT_TRUE(memory.ok());
  EXPECT_NE(memory.value().find("the team ships on Fridays"), std::string::npos) << memory.value();
  // The note left the stored answer once it was filed.
  const auto items = f.read([](const HubState& s) { return transcript(*hub_state_thread(s, 1)); });
  EXPECT_NE(std::find(items.begin(), items.end(), "Assistant Noted."), items.end())
      << ::testing::PrintToString(items);
}

TEST(TurnDriver, AClosedSessionLeavesNothingOfItsTurnBehind) {
  Driver f;
  // One piece of every kind of per-turn state is planted, each of which would mislead a later
  // session if it stayed: a running mark, a pause, a member turn, the session itself and an echo
  // held for turn t9, which never starts.
  f.step([](HubState& s, const HubCtx&) {
    s.running.insert(2);
    hub_run(s, 2).paused = true;
    hub_run(s, 2).member.started = {"t1", 0};
    hub_run(s, 2).session = ThreadSession{"s1", "codex", {}, {}, {}};
    filled(hub_run(s, 2).staged_user_items)["t9"] = ChatItem(UserMessage::from_text("echo"));
    return 0;
  });
  f.drive(2, E::Status{zorbel::SessionStatus::closed});
  f.read([](const HubState& s) {
    EXPECT_FALSE(s.running.count(2));
    EXPECT_FALSE(hub_run_flag(s, 2, &ThreadRun::paused));
    // The run record may be dropped altogether once nothing is left in it, so a missing record
    // passes as well as one without a started turn.
    EXPECT_FALSE(hub_run_find(s, 2) && hub_run_find(s, 2)->member.started);
    EXPECT_FALSE(hub_run_get(s, 2, &ThreadRun::session));
    EXPECT_FALSE(hub_run_get(s, 2, &ThreadRun::staged_user_items));
    return 0;
  });
}

TEST(TurnDriver, BackgroundTasksMarkUnreadAndTheLastOneLetsTheNextPromptGo) {
  struct Case {
    const char* name;
    // These count running tasks only; the event also carries one finished task. Unread follows
    // from a drop in the count, so 0 to 1 and 1 to 1 leave the mark alone. The next prompt goes
    // when the count falls from above zero to zero and no turn is running.
    std::size_t before, after;
    bool turn_running, watched, fresh;
    bool unread;
    const char* front_after;
  };
  const Case cases[] = {
      {"2 to 1: unread, nothing sent", 2, 1, false, false, false, true, "Waiting"},
      {"2 to 1 of a fresh prompt: it waits on", 2, 1, false, false, true, true, "Waiting"},
      {"2 to 1 watched", 2, 1, false, true, false, false, "Waiting"},
      {"1 to 0 without a turn: the next prompt goes", 1, 0, false, false, false, true, "Sending"},
      {"1 to 0 lets a fresh prompt go", 1, 0, false, false, true, true, "Sending"},
      {"1 to 0 during a turn: it waits for the turn", 1, 0, true, false, false, true, "Waiting"},
      {"0 to 1", 0, 1, false, false, false, false, "Waiting"},
      {"1 to 1", 1, 1, false, false, false, false, "Waiting"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Driver f;
    f.step([&](HubState& s, const HubCtx&) {
      // Seeded by hand, since driving an event for the "before" list would already run the logic
      // under test. Going from 2 to 1 means r0 is still listed and r1 is gone.
      for (std::size_t i = 0; i < c.before; ++i) filled(hub_run(s, 1).background).push_back(bg("r" + std::to_string(i), "running"));
      if (c.turn_running) s.running.insert(1);
      if (c.watched) s.opened_thread = 1;
      return 0;
    });
    // A fresh prompt is expected to behave like any other here: it waits at one remaining task and
    // goes at none.
    f.queue(1, "t1", "next", {}, c.fresh);
    // The finished task d0 must not count as work in progress. In the 1 to 0 rows the list is not
    // empty, yet the prompt is sent.
    f.drive(1, tasks(c.after, 1));
    EXPECT_EQ(f.in(&HubState::unread, 1), c.unread);
    EXPECT_EQ(f.front(1), c.front_after);
    // The list is the event's, finished tasks included.
    EXPECT_EQ(f.read([](const HubState& s) { return hub_run_find(s, 1)->background.value().size(); }), c.after + 1);
  }
}

TEST(TurnDriver, AQueuedPromptIsAcceptedThenStartsItsTurnInTheTranscript) {
  Driver f;
  f.step([](HubState& s, const HubCtx&) {
    hub_state_thread(s, 1)->start_branch = "feature";
    return 0;
  });
  // The front prompt is placed as already sent, because the echo and the queued notice tested
  // below are the agent's answers to a prompt it has received.
  f.queue(1, "t1", "hello", PromptState{PromptState::Sending{}});
  f.queue(1, "t2", "later");
  f.task_for("t1", 1);
  // An echo of the second prompt does not touch the front one.
  f.drive(1, E::UserMessage{"t2", "later"});
  EXPECT_EQ(f.front(1), "Sending");
  f.drive(1, E::UserMessage{"t1", "hello"});
  // The echo of the front prompt's own turn id is the agent's receipt, which moves it from Sending
  // to Accepted. The Queued event then sets the flag on the accepted state.
  EXPECT_EQ(f.front(1), "Accepted");
  f.drive(1, E::Queued{"t1", 1});
  EXPECT_EQ(f.front(1), "Accepted queued");
  // Being accepted is not enough to enter the transcript; the message is written when its turn
  // starts, so a prompt that is never run leaves no trace there.
  EXPECT_TRUE(f.items(1).empty());

  f.drive(1, E::TurnStarted{"t1"});
  EXPECT_TRUE(f.in(&HubState::running, 1));
  EXPECT_EQ(f.items(1), (std::vector<std::string>{"User hello"}));
  // The start takes t1 off the queue by its turn id, and t2 moves to the front without being sent.
  EXPECT_EQ(f.read([](const HubState& s) { return hub_run_find(s, 1)->pending.value().front().turn_id; }), "t2");
  // A thread without a worktree forgets the branch it was to start from.
  EXPECT_FALSE(f.read([](const HubState& s) { return hub_state_thread(s, 1)->start_branch.has_value(); }));
  // The echo matched a queued prompt, so no copy may be left staged. A leftover could put the same
  // message into the transcript twice.
  EXPECT_TRUE(f.read([](const HubState& s) { return hub_runs_holding(s, &ThreadRun::staged_user_items) == 0; }));

  f.drive(1, E::TextDelta{"Hi", {}});
  f.drive(1, ended("t1"));
  EXPECT_EQ(f.items(1), (std::vector<std::string>{"User hello", "Assistant Hi", "TurnEnd"}));
  EXPECT_EQ(f.events(HubEvent::Kind::TurnFinished), 1u);
  // The task linked to t1 is settled by the same end that closes the transcript: Succeeded, with
  // no error.
  EXPECT_EQ(f.task_end(), std::make_pair(RunStatus::Succeeded, std::optional<std::string>()));
  f.read([](const HubState& s) {
    EXPECT_EQ(hub_run_find(s, 1)->ended.value().size(), 1u);
    EXPECT_EQ(hub_run_find(s, 1)->ended.value().back().turn_id, "t1");
    EXPECT_FALSE(hub_run_find(s, 1)->ended.value().back().error);
    return 0;
  });
}

// With no queued prompt to take the text from, the echo is held under its turn id until that turn
// starts or is steered into a running one. Since there is one slot per id, a second echo for u1
// overwrites the first. When u1 ends unstarted its slot is emptied, so a later start of u1 adds no
// user message.
TEST(TurnDriver, EchoedPromptsOfTurnsTheHubDidNotQueue) {
  struct Case {
    const char* name;
    std::vector<E> events;
    std::vector<std::string> items;
  };
  const Case cases[] = {
      {"the echo enters with its turn", {E::UserMessage{"u1", "from the terminal"}, E::TurnStarted{"u1"}},
       {"User from the terminal"}},
      {"a later echo replaces the first",
       {E::UserMessage{"u1", "first"}, E::UserMessage{"u1", "second"}, E::TurnStarted{"u1"}},
       {"User second"}},
      {"an echo of another turn stays out", {E::UserMessage{"u1", "x"}, E::TurnStarted{"u2"}}, {}},
      {"a steered echo enters the running turn",
       {E::TurnStarted{"u0"}, E::UserMessage{"u1", "also this"}, E::Steered{"u1", "u0"}},
       {"User also this"}},
      {"a turn that ends unstarted drops it",
       {E::UserMessage{"u1", "x"}, ended("u1"), E::TurnStarted{"u1"}},
       {"TurnEnd"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Driver f;
    for (const auto& e : c.events) f.drive(1, e);
    EXPECT_EQ(f.items(1), c.items);
  }
}

TEST(TurnDriver, ASteeredPromptJoinsTheTranscriptWithoutChangingTheRun) {
  Driver f;
  f.drive(1, E::TurnStarted{"t0"});
  f.queue(1, "t1", "and this", PromptState{PromptAccepted{false}});
  // The first id is the prompt being steered, the second the turn it joins. The prompt leaves the
  // queue as if it had started, but t0 stays the open turn.
  f.drive(1, E::Steered{"t1", "t0"});
  EXPECT_EQ(f.items(1), (std::vector<std::string>{"User and this"}));
  EXPECT_EQ(f.front(1), "-");
  EXPECT_TRUE(f.in(&HubState::running, 1));
}

TEST(TurnDriver, ATurnThatEndsBeforeItStartsLeavesTheQueueAndTheTranscriptAlone) {
  struct Case {
    std::optional<std::string> error;
    std::string recorded;
  };
  // The second row has no error text, so the driver has to supply turn_not_started_text(). Either
  // way the same text ends up both in the ended turn and in the scheduled task.
  for (const Case& c : {Case{"agent not installed", "agent not installed"},
                        Case{std::nullopt, "The turn did not start"}}) {
    SCOPED_TRACE(c.recorded);
    Driver f;
    f.queue(1, "t1", "hello", PromptState{PromptState::Sending{}});
    f.queue(1, "t2", "next");
    f.task_for("t1", 1);
    f.drive(1, ended("t1", "failed", c.error));
    EXPECT_TRUE(f.items(1).empty());
    // Nothing reached the transcript, so the windows are not told of a change and no finished turn
    // is announced, although the end itself is recorded.
    EXPECT_EQ(f.changed(1), 0u);
    EXPECT_EQ(f.events(HubEvent::Kind::TurnFinished), 0u);
    EXPECT_EQ(f.task_end(), std::make_pair(RunStatus::Failed, std::optional<std::string>(c.recorded)));
    f.read([&](const HubState& s) {
      EXPECT_EQ(hub_run_find(s, 1)->ended.value().back().turn_id, "t1");
      EXPECT_EQ(hub_run_find(s, 1)->ended.value().back().error, c.recorded);
      // Just t1 is removed. Without a started turn there is no idle status to wait for, so the
      // same step sends t2.
      EXPECT_EQ(hub_run_find(s, 1)->pending.value().size(), 1u);
      return 0;
    });
    // The thread moves on to its next prompt.
    EXPECT_EQ(f.front(1), "Sending");
    EXPECT_EQ(f.read([](const HubState& s) { return hub_run_find(s, 1)->pending.value().front().turn_id; }), "t2");
  }
}

TEST(TurnDriver, TheLastEightEndsAreKept) {
  Driver f;
  // Nine ends against a limit of eight: t1 is pushed out, leaving t2 at the front and t9 at the
  // back. The error is on the last one alone, which shows that it stays with its own turn.
  for (int i = 1; i <= 9; ++i) f.drive(1, ended("t" + std::to_string(i), i == 9 ? "failed" : "completed",
                                            i == 9 ? std::optional<std::string>("boom") : std::nullopt));
  f.read([](const HubState& s) {
    const auto& q = hub_run_find(s, 1)->ended.value();
    EXPECT_EQ(q.size(), kRecentTurnEnds);
    EXPECT_EQ(q.front().turn_id, "t2");
    EXPECT_EQ(q.back().turn_id, "t9");
    EXPECT_EQ(q.back().error, "boom");
    return 0;
  });
}

TEST(TurnDriver, AMemberThreadEndsOnlyTheTurnItStarted) {
  Driver f;
  // No member turn recorded: the end is dropped.
  f.drive(2, ended("x"));
  EXPECT_TRUE(f.items(2).empty());
  EXPECT_EQ(f.changed(2), 0u);
  EXPECT_EQ(f.events(HubEvent::Kind::TurnFinished), 0u);

  f.queue(2, "m1", "your turn", PromptState{PromptState::Sending{}});
  f.drive(2, E::TurnStarted{"m1"});
  // The start records the turn id, which later ends are compared with. "other" fails that
  // comparison and leaves the record in place; "m1" passes and clears it.
  EXPECT_EQ(f.read([](const HubState& s) { return hub_run_find(s, 2)->member.started.value(); }), std::make_pair(std::string("m1"), uint64_t{0}));
  f.drive(2, E::TextDelta{"done", {}});
  // The end of another turn leaves the member turn running.
  f.drive(2, ended("other"));
  EXPECT_TRUE(f.read([](const HubState& s) { const ThreadRun* run = hub_run_find(s, 2); return run && run->member.started; }));
  f.drive(2, ended("m1"));
  EXPECT_FALSE(f.read([](const HubState& s) { const ThreadRun* run = hub_run_find(s, 2); return run && run->member.started; }));
  EXPECT_EQ(f.items(2), (std::vector<std::string>{"User your turn", "Assistant done", "TurnEnd"}));
  // A single finished turn over the whole test: neither "x" nor "other" was announced.
  EXPECT_EQ(f.events(HubEvent::Kind::TurnFinished), 1u);
}

// A tool result only the user can act on stops the running turn: the
// thread pauses and hears nothing more of that turn,
// whose end counts as completed. Ordinary results, and results outside a
// running turn, change nothing.
TEST(TurnDriver, AToolResultThatNeedsTheUserPausesTheTurn) {
  // The row that pauses and the row outside a turn share this output, so the running state alone
  // accounts for their different results.
  const std::string connect = R"({"session_id":"s1","connector":"github","connect_url":"https://c.example/s1"})";
  struct Case {
    const char* name;
    const char* tool;
    std::string output;
    bool running;
    bool paused;
  };
  const Case cases[] = {
      {"a sign-in link", "connect_connector", connect, true, true},
      {"a missing permission", "computer_click", "permission_missing: screen_recording", true, true},
      {"an ordinary result", "computer_click", "clicked", true, false},
      {"outside a running turn", "connect_connector", connect, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Driver f;
    f.drive(1, E::TurnStarted{"t1"});
    f.drive(1, E::ToolStart{"c1", c.tool, {}});
    // The idle status comes between the tool's start and its end, so the result arrives when no
    // turn is running.
    if (!c.running) f.drive(1, E::Status{zorbel::SessionStatus::idle});
    E::ToolEnd end;
    end.call_id = "c1";
    end.ok = true;
    end.output = c.output;
    f.drive(1, end);
    EXPECT_EQ(f.in(&ThreadRun::paused, 1), c.paused);
    f.drive(1, E::TextDelta{"after", {}});
    // The end says aborted with "stopped", as a turn that was cut off would. After a pause that
    // error is left out of the record, because stopping was intended; in the other rows it is
    // kept.
    f.drive(1, ended("t1", "aborted", "stopped"));
    const auto items = f.items(1);
    // Has to stop the test here, since back() on an empty vector is undefined.
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.back(), "TurnEnd");
    // Text that arrives after the pause must be missing from the transcript, while in the unpaused
    // rows, including the one outside a turn, it is still added.
    EXPECT_EQ(std::find(items.begin(), items.end(), "Assistant after") != items.end(), !c.paused);
    EXPECT_EQ(f.read([](const HubState& s) { return hub_run_find(s, 1)->ended.value().back().error; }),
              c.paused ? std::nullopt : std::optional<std::string>("stopped"));
    // The pause belongs to the turn. If it outlived the end, the next turn's events would be
    // swallowed too.
    EXPECT_FALSE(f.in(&ThreadRun::paused, 1));
  }
}

TEST(TurnDriver, APausedTurnKeepsQuietAndEndsCompleted) {
  Driver f;
  f.drive(1, E::TurnStarted{"t1"});
  f.step([](HubState& s, const HubCtx&) {
    // The flag is set directly, so the test covers how a paused turn treats events apart from what
    // led to the pause.
    hub_run(s, 1).paused = true;
    return 0;
  });
  // Starting the turn already produced notices; they are cleared so that the list can be required
  // to be empty afterwards.
  f.notes.clear();
  // One event for each way a running turn could still show itself: text, a stall note, a retry
  // note, a tool item and an error.
  for (E e : std::vector<E>{E::TextDelta{"more", {}}, heartbeat(61999, true), E::Retrying{"x"},
                            E::ToolStart{"c", "shell", {}}, E::Error{"late"}})
    f.drive(1, std::move(e));
  EXPECT_TRUE(f.items(1).empty());
  EXPECT_EQ(f.note(1), std::nullopt);
  EXPECT_TRUE(f.notes.empty());
  f.drive(1, ended("t1", "failed", "stopped"));
  // The end is the one event let through. It closes the transcript, lifts the pause and is
  // recorded without "stopped", even though the outcome says failed.
  EXPECT_EQ(f.items(1), (std::vector<std::string>{"TurnEnd"}));
  EXPECT_FALSE(f.in(&ThreadRun::paused, 1));
  EXPECT_FALSE(f.read([](const HubState& s) { return hub_run_find(s, 1)->ended.value().back().error.has_value(); }));
}

TEST(TurnDriver, AnEventForAThreadThatIsGoneChangesOnlyTheRunState) {
  Driver f;
  // Thread 99 is not in the store. Run state is kept by thread id apart from the stored threads,
  // so the running mark and the note are still set, but with no transcript to change no window is
  // told.
  f.drive(99, E::Status{zorbel::SessionStatus::running});
  f.drive(99, heartbeat(61999, true));
  EXPECT_TRUE(f.in(&HubState::running, 99));
  EXPECT_EQ(f.note(99), "No output for 61s");
  EXPECT_EQ(f.changed(99), 0u);
}

}  // namespace
}  // namespace mirvane::core
