// Thread runs through the hub against the real agent daemon (in this
// process) and the project's ACP test agent: a prompt queued, its session
// prepared, the prompt delivered and the turn streamed into the
// transcript; one prompt in flight, stop, approvals, unqueue, failures,
// the stall note and a steer the session cannot take.
#include "base/files.h"
#include "core/links/agents/agent_processes.h"
#include "core/hub/actor/hub_run_fixture.h"
#include "platform/process_tree.h"

#include <unistd.h>

namespace mirvane::core {
namespace {

namespace codec = base::codec;
using testing::obj;
using testing::plain_thread;

struct ThreadRuns : testing::HubRuns {};

TEST_F(ThreadRuns, PromptRunsThroughANewSessionIntoTheTranscript) {
  start({plain_thread(1, "fake")});
  const std::string turn = enqueue(1, "hello");
  ASSERT_TRUE(run_until([](const HubState& s) { return idle_after(s, 1, 1); })) << ::testing::PrintToString(items(1));
  EXPECT_EQ(items(1), (std::vector<std::string>{"User hello", "Thinking thinking",
                                                "Assistant Hello there.", "TurnEnd"}));
  read([&](const HubState& s) {
    if (!hub_run_get(s, 1, &ThreadRun::session)) {
      ADD_FAILURE() << "no session";
      return 0;
    }
    EXPECT_EQ(hub_run_find(s, 1)->session.value().agent, "fake");
    EXPECT_EQ(hub_run_find(s, 1)->ended.value().back().turn_id, turn);
    EXPECT_FALSE(hub_run_find(s, 1)->ended.value().back().error.has_value());
    return 0;
  });
  // The thread's own folder is the session's working folder.
  EXPECT_TRUE(std::filesystem::is_directory(home.home() / "threads" / "1"));
  // The agent's process is known as the thread's, for the control listener.
  std::vector<pid_t> agents;
  for (pid_t pid : platform::process_descendants(::getpid()))
    if (agent_thread_of_process(pid) == std::optional<std::uint64_t>(1)) agents.push_back(pid);
  EXPECT_FALSE(agents.empty());

  // The next prompt reuses the session.
  const std::string first_session = read([](const HubState& s) { return hub_run_find(s, 1)->session.value().session_id; });
  enqueue(1, "hello again");
  ASSERT_TRUE(run_until([](const HubState& s) { return idle_after(s, 1, 2); }));
  EXPECT_EQ(read([](const HubState& s) { return hub_run_find(s, 1)->session.value().session_id; }), first_session);
  EXPECT_EQ(items(1).size(), 8u) << ::testing::PrintToString(items(1));
}

TEST_F(ThreadRuns, OnePromptInFlightTheNextAfterTheStoppedTurn) {
  start({plain_thread(1, "fake")});
  const std::string first = enqueue(1, "wait");
  ASSERT_TRUE(run_until([](const HubState& s) { return has_item(s, 1, "Assistant waiting"); }));
  const std::string second = enqueue(1, "hello");
  const std::string third = enqueue(1, "hello later");
  // The running turn holds the thread: the later prompts wait, unsent.
  loop.run_for(200ms);
  read([&](const HubState& s) {
    const auto& q = hub_run_find(s, 1)->pending.value();
    EXPECT_EQ(q.size(), 2u);
    EXPECT_EQ(q.front().turn_id, second);
    for (const auto& p : q) EXPECT_TRUE(std::holds_alternative<PromptState::Waiting>(p.state.state));
    return 0;
  });
  // The third leaves the queue before it is sent.
  auto r = call("threads.unqueue", obj({{"id", codec::Value(uint64_t{1})},
                                                          {"turn_id", codec::Value(third)}}));
  ASSERT_TRUE(std::holds_alternative<codec::Value>(r));
  auto stopped = call("threads.stop", obj({{"id", codec::Value(uint64_t{1})}}));
  ASSERT_TRUE(std::holds_alternative<codec::Value>(stopped));
  ASSERT_TRUE(run_until([](const HubState& s) { return idle_after(s, 1, 2); }))
      << ::testing::PrintToString(items(1));
  EXPECT_EQ(items(1), (std::vector<std::string>{"User wait", "Assistant waiting", "Error Interrupted", "TurnEnd",
                                                "User hello", "Thinking thinking",
                                                "Assistant Hello there.", "TurnEnd"}));
  read([&](const HubState& s) {
    const auto& ended = hub_run_find(s, 1)->ended.value();
    EXPECT_EQ(ended.size(), 2u);
    EXPECT_EQ(ended[0].turn_id, first);
    EXPECT_EQ(ended[1].turn_id, second);
    return 0;
  });
}

TEST_F(ThreadRuns, AStalledTurnShowsItsNoteAndASteerWaitsForASessionThatCannotSteer) {
  start({plain_thread(1, "fake")});
  const std::string first = enqueue(1, "wait");
  ASSERT_TRUE(run_until([](const HubState& s) { return has_item(s, 1, "Assistant waiting"); }));
  // The ACP session takes no prompt into a running turn: asked to steer,
  // the next prompt stays unsent.
  const std::string second = enqueue(1, "hello");
  auto steer = call("threads.dispatch", obj({{"id", codec::Value(uint64_t{1})}, {"steer", codec::Value(true)}}));
  ASSERT_TRUE(std::holds_alternative<codec::Value>(steer));
  read([&](const HubState& s) {
    EXPECT_EQ(hub_run_find(s, 1)->pending.value().front().turn_id, second);
    EXPECT_TRUE(std::holds_alternative<PromptState::Waiting>(hub_run_find(s, 1)->pending.value().front().state.state));
    return 0;
  });
  // The agent stays silent: after a minute the session calls the turn
  // stalled, and the thread says so.
  ASSERT_TRUE(run_until([](const HubState& s) {
    auto* n = hub_run_get(s, 1, &ThreadRun::note);
    return n && n->rfind("No output for ", 0) == 0;
  }, 240s));
  auto stopped = call("threads.stop", obj({{"id", codec::Value(uint64_t{1})}}));
  ASSERT_TRUE(std::holds_alternative<codec::Value>(stopped));
  ASSERT_TRUE(run_until([](const HubState& s) { return idle_after(s, 1, 2); }, 120s))
      << ::testing::PrintToString(items(1));
  read([&](const HubState& s) {
    EXPECT_FALSE(hub_run_get(s, 1, &ThreadRun::note));
    EXPECT_EQ(hub_run_find(s, 1)->ended.value()[0].turn_id, first);
    EXPECT_EQ(hub_run_find(s, 1)->ended.value()[1].turn_id, second);
    return 0;
  });
  EXPECT_EQ(items(1), (std::vector<std::string>{"User wait", "Assistant waiting", "Error Interrupted", "TurnEnd",
                                                "User hello", "Thinking thinking",
                                                "Assistant Hello there.", "TurnEnd"}));
}

TEST_F(ThreadRuns, ApprovalAnswersReachTheAgent) {
  struct Case {
    const char* decision;
    std::string tool_line;
  };
  // ToolStatus: 1 completed, 2 failed.
  for (const Case& c : {Case{"allow", "Tool 1 hi"}, Case{"deny", "Tool 2 denied"}}) {
    SCOPED_TRACE(c.decision);
    hub.reset();
    start({plain_thread(1, "fake", "ask")});
    enqueue(1, "tool");
    std::string request;
    ASSERT_TRUE(run_until([&](const HubState& s) {
      for (const auto& item : hub_state_thread(s, 1)->items)
        if (auto* a = item.get<ApprovalItem>()) request = a->request_id;
      return !request.empty();
    })) << ::testing::PrintToString(items(1));
    auto r = call("threads.answer", obj({{"id", codec::Value(uint64_t{1})},
                                                          {"request_id", codec::Value(request)},
                                                          {"decision", codec::Value(c.decision)}}));
    ASSERT_TRUE(std::holds_alternative<codec::Value>(r));
    ASSERT_TRUE(run_until([](const HubState& s) { return idle_after(s, 1, 1); }))
        << ::testing::PrintToString(items(1));
    EXPECT_TRUE(read([&](const HubState& s) { return has_item(s, 1, c.tool_line); }))
        << ::testing::PrintToString(items(1));
    // An answer the agent daemon refuses is the thread's note.
    call("threads.answer", obj({{"id", codec::Value(uint64_t{1})},
                                                 {"request_id", codec::Value("no-such-request")},
                                                 {"decision", codec::Value("allow")}}));
    ASSERT_TRUE(run_until([](const HubState& s) {
      auto* n = hub_run_get(s, 1, &ThreadRun::note);
      return n && n->rfind("session.approve failed: ", 0) == 0;
    }));
  }
}

TEST_F(ThreadRuns, AStopTheAgentDaemonRefusesIsTheThreadsNote) {
  start({plain_thread(1, "fake")});
  enqueue(1, "hello");
  ASSERT_TRUE(run_until([](const HubState& s) { return idle_after(s, 1, 1); }));
  // The daemon no longer knows the session the hub names.
  step([](HubState& s, const HubCtx&) {
    hub_run_find(s, 1)->session.value().session_id = "no-such-session";
    return 0;
  });
  auto stopped = call("threads.stop", obj({{"id", codec::Value(uint64_t{1})}}));
  ASSERT_TRUE(std::holds_alternative<codec::Value>(stopped));
  ASSERT_TRUE(run_until([](const HubState& s) {
    auto* n = hub_run_get(s, 1, &ThreadRun::note);
    return n && n->rfind("session.abort failed: ", 0) == 0;
  }));
}

TEST_F(ThreadRuns, StoppingACloudTurnCancelsItAndLeavesTheSessionAlone) {
  start({plain_thread(1, "fake")});
  enqueue(1, "hello");
  ASSERT_TRUE(run_until([](const HubState& s) { return idle_after(s, 1, 1); }));
  // A session the daemon no longer knows: an abort sent to it would fail
  // and leave its note.
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  step([cancel](HubState& s, const HubCtx&) {
    hub_run_find(s, 1)->session.value().session_id = "no-such-session";
    hub_run(s, 1).cloud_turn_stop = cancel;
    return 0;
  });
  notes.clear();
  auto stopped = call("threads.stop", obj({{"id", codec::Value(uint64_t{1})}}));
  ASSERT_TRUE(std::holds_alternative<codec::Value>(stopped));
  EXPECT_TRUE(cancel->load());
  // A request sent after the stop, to the same daemon: by its answer, an
  // abort the stop had sent would have been answered too.
  call("threads.answer", obj({{"id", codec::Value(uint64_t{1})},
                              {"request_id", codec::Value("no-such-request")},
                              {"decision", codec::Value("allow")}}));
  ASSERT_TRUE(run_until([](const HubState& s) {
    auto* n = hub_run_get(s, 1, &ThreadRun::note);
    return n && n->rfind("session.approve failed: ", 0) == 0;
  }));
  // Only the answer's failure changed the thread.
  EXPECT_EQ(std::count(notes.begin(), notes.end(), HubNote(HubEvent::thread_changed(1))), 1);
}

TEST_F(ThreadRuns, FailuresEndTheTurnAndTheThreadMovesOn) {
  // A session that cannot be made: the prompt leaves the queue with the
  // error as its turn's end, and nothing enters the transcript.
  start({plain_thread(1, "no-such-agent"), plain_thread(2, "fake")});
  const std::string turn = enqueue(1, "hello");
  ASSERT_TRUE(run_until([](const HubState& s) { return idle_after(s, 1, 1); }));
  read([&](const HubState& s) {
    const auto& e = hub_run_find(s, 1)->ended.value().back();
    EXPECT_EQ(e.turn_id, turn);
    EXPECT_TRUE(e.error.has_value() && !e.error->empty());
    EXPECT_TRUE(hub_state_thread(s, 1)->items.empty());
    EXPECT_FALSE(hub_run_get(s, 1, &ThreadRun::session));
    return 0;
  });
  // An agent that dies mid-turn: the turn ends, and the next prompt runs.
  enqueue(2, "crash");
  ASSERT_TRUE(run_until([](const HubState& s) { return idle_after(s, 2, 1); }, 120s))
      << ::testing::PrintToString(items(2));
  enqueue(2, "hello");
  ASSERT_TRUE(run_until([](const HubState& s) {
    return idle_after(s, 2, 2) && has_item(s, 2, "Assistant Hello there.");
  }, 120s)) << ::testing::PrintToString(items(2));
}

TEST_F(ThreadRuns, AThreadAnAgentStartedRunsItsAgentWithTheDelegation) {
  // An agent that writes down its environment, then waits for its input to end.
  const std::filesystem::path env_file = home.root() / "agent-env";
  const std::filesystem::path script = home.root() / "env-agent";
  ASSERT_TRUE(base::write_file_atomic(script, "#!/bin/sh\nenv > \"" + env_file.string() + ".tmp\" && mv \"" +
                                                  env_file.string() + ".tmp\" \"" + env_file.string() +
                                                  "\"\nexec cat > /dev/null\n")
                  .ok());
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  // This test's daemon knows the agent above in place of the fixture's.
  service_daemon_stop(30s);
  auto started = service_daemon_start([script](zorbel::Config config, uint16_t port, std::string token) {
    zorbel::CustomAgent agent;
    agent.id = "envdump";
    agent.command = script.string();
    agent.protocol = "acp";
    config.custom_agents.push_back(agent);
    return zorbel_daemon_starter()(std::move(config), port, std::move(token));
  });
  ASSERT_TRUE(started.ok()) << started.error().full();
  start({plain_thread(1, "envdump")});
  step([](HubState& s, const HubCtx&) {
    hub_run(s, 1).delegation = kestun::Delegation{2, {"claude", "codex"}};
    return 0;
  });
  enqueue(1, "hello");
  ASSERT_TRUE(run_until([&](const HubState&) { return std::filesystem::exists(env_file); }));
  auto text = base::read_file(env_file);
  ASSERT_TRUE(text.ok());
  const std::string env = "\n" + *text;
  EXPECT_NE(env.find("\nKESTUN_DELEGATION_DEPTH=2\n"), std::string::npos) << env;
  EXPECT_NE(env.find("\nKESTUN_CALL_CHAIN=claude,codex\n"), std::string::npos) << env;
}

}  // namespace
}  // namespace mirvane::core
