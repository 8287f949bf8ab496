/*
 * Tests the ACP backend at two depths. The fixture's tests run a scripted agent under node and
 * talk to it through the real process, pipes and event queue; the later ones feed JSON values
 * straight to the functions that need no process. In the first group a test starts a backend,
 * sends a prompt without waiting for it, and then reads events until the one it needs arrives.
 * Events keeps what it has read, so a test can also look back at what came earlier, and clears it
 * between turns so that an old event is not taken for a new one.
 */
#include "zorbel/agents/acp/acp.h"

#include "zorbel/agents/acp/config.h"
#include "platform/process.h"
#include "backend_events.h"
#include "backend_start.h"
#include "run_async.h"
#include "temp_home.h"
#include "test_agents.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include "json_text.h"

namespace zorbel::acp {
namespace {
using mirvane::testing::json_at;
using mirvane::testing::json_has;
using mirvane::testing::json_int;
using mirvane::testing::json_string_or;
using mirvane::testing::json_strings;
using mirvane::testing::text_of;

using namespace std::chrono_literals;
using mirvane::testing::run_async;
using mirvane::testing::start_session_as;
using mirvane::testing::start_async;

// A session's side of the event queue, as the turn engine would hold it.
struct Events {
  EventQueue::Receiver rx;
  // Events in order of arrival, kept after a wait so that later checks can search them. Waiting
  // for one kind therefore does not lose the others.
  std::vector<BackendEvent> seen;

  // Waits until an event satisfies `pred`; returns it.
  const BackendEvent* wait_for(const std::function<bool(const BackendEvent&)>& pred,
                               std::chrono::seconds limit = 60s) {
    // Events already read are searched first, so a wait for something that came earlier returns at
    // once. Only then is the queue read.
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (const auto& e : seen)
      if (pred(e)) return &e;
    while (std::chrono::steady_clock::now() < deadline) {
      // Short waits let the loop look at the deadline about five times a second even when nothing
      // arrives.
      auto got = rx.receive(200ms);
      if (!got) continue;
      seen.push_back(std::move(got->second));
      // Points into `seen`, so the pointer holds only until the next wait that reads an event, or
      // until clear().
      if (pred(seen.back())) return &seen.back();
    }
    return nullptr;
  }
  // Waits by event type. Null means that the time ran out, so callers assert on the pointer before
  // using it.
  template <typename T>
  const T* wait(std::chrono::seconds limit = 60s) {
    auto* e = wait_for([](const BackendEvent& e) { return std::holds_alternative<T>(e); }, limit);
    return e ? &std::get<T>(*e) : nullptr;
  }
  // Just the agent's own events, as JSON; turn ends, questions and exits are left out.
  std::vector<Value> agent_events() const {
    std::vector<Value> out;
    for (const auto& e : seen)
      if (auto* a = std::get_if<backend::Agent>(&e)) out.push_back(mirvane::testing::event_json(a->event));
    return out;
  }
  // Joins the text pieces in order, which makes the checks independent of how the agent splits its
  // answer. The blank line put before a tool call is part of it.
  std::string text() const {
    std::string t;
    for (const auto& e : agent_events())
      if (json_at(e, "kind") == "text_delta") t += json_at(e, "text").as_string();
    return t;
  }
  // Forgets what was read but leaves the queue alone, so events not yet received still turn up in
  // the next wait.
  void clear() { seen.clear(); }
};

// Gives each test a home and a working folder of its own. The home is passed through the
// environment, which is why it is set before and removed after each test.
struct FakeAgentTest : ::testing::Test {
  mirvane::testing::TempDir home;
  mirvane::testing::TempDir work;
  void SetUp() override { ::setenv("ZORBEL_HOME", home.path().c_str(), 1); }
  void TearDown() override { ::unsetenv("ZORBEL_HOME"); }

  // A setup for the scripted agent. The optional mode reaches the script through its environment
  // and makes it behave in a special way, such as offering no capabilities or staying silent.
  AgentSetup setup(std::string mode = "") {
    AgentSetup s = agent_setup_new("fake", ProtocolKind::acp);
    s.commands = {"node"};
    s.args = {std::string(MIRVANE_SOURCE_DIR) + "/tests/fixtures/acp-agent/agent.mjs"};
    s.env = {{"ACP_SDK_DIR",
              (mirvane::testing::test_agents_dir() / "node_modules/@agentclientprotocol/sdk").string()}};
    if (!mode.empty()) s.env.emplace_back("FAKE_ACP_MODE", mode);
    s.cwd = work.path();
    s.backend_generation = 7;
    return s;
  }

  // For tests that expect the start to succeed: a failure is recorded here with its full error,
  // and the null result lets the caller stop with an assertion.
  std::unique_ptr<Backend> start(Events& ev, AgentSetup s) {
    auto [tx, rx] = EventQueue::make();
    // The receiver goes to the test and the sender to the backend, so what the handshake sends is
    // already waiting when the start returns.
    ev.rx = std::move(rx);
    auto b = run_async(start_session_as<Backend>(std::move(s), tx));
    EXPECT_TRUE(b.ok()) << b.error().full();
    return b.ok() ? std::move(*b) : nullptr;
  }

  // Returns without waiting for the turn. begin_prompt is evaluated as an argument, so the state
  // of the last turn is cleared before the request goes out.
  void prompt(Backend& b, std::string text) {
    start_async(prompt_turn(begin_prompt(b, std::move(text)), b.peer, b.state, b.events,
                            b.generation));
  }
};

TEST_F(FakeAgentTest, HandshakeTurnUsageAndStderr) {
  // This receiver is a placeholder; start() replaces it with that of the queue the backend writes
  // to.
  Events ev{EventQueue::make().second, {}};
  auto s = setup();
  s.access = AccessLevel::edit;
  auto b = start(ev, s);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->session_id, "fake-session-1");
  auto* id = ev.wait<backend::NativeId>();
  ASSERT_TRUE(id);
  EXPECT_EQ(id->id, "fake-session-1");

  prompt(*b, "say hello");
  auto* done = ev.wait<backend::TurnDone>();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->outcome, TurnOutcome::completed);
  ASSERT_TRUE(done->usage.has_value());
  // The figure comes from the agent's usage report, which is no event of its own and shows up only
  // in TurnDone.
  EXPECT_EQ(json_at((*done->usage), "used"), 42);
  EXPECT_EQ(ev.text(), "Hello there.");
  auto events = ev.agent_events();
  ASSERT_FALSE(events.empty());
  // Usage must not leave an agent event behind, so the answer's text is the last one.
  EXPECT_EQ(json_at(events.back(), "kind"), "text_delta");
  bool reasoning = false, info = false;
  for (const auto& e : events) {
    reasoning |= json_at(e, "kind") == "reasoning" && json_at(e, "text") == "thinking";
    info |= json_at(e, "kind") == "info" && json_at(e, "native_id") == "fake-session-1";
  }
  EXPECT_TRUE(reasoning);
  EXPECT_TRUE(info);
  // "edit" picked autoEdit (candidate order, not the agent's order).
  EXPECT_NE(b->stderr_lines->joined().find("mode autoEdit"), std::string::npos);
  shutdown_backend(std::move(b));
  // The backend is already destroyed at this point; the exit watcher still reports the end because
  // it holds its own sender.
  EXPECT_TRUE(ev.wait<backend::Exited>());
}

TEST_F(FakeAgentTest, PermissionAllowDenyAndCancel) {
  Events ev{EventQueue::make().second, {}};
  auto b = start(ev, setup());
  ASSERT_TRUE(b);
  // Both decisions run in the same conversation, which also shows that a denial leaves the session
  // usable.
  for (auto decision : {PermissionDecision::allow, PermissionDecision::deny}) {
    ev.clear();
    prompt(*b, "use the tool");
    auto* ask = ev.wait<backend::PermissionAsk>();
    ASSERT_TRUE(ask);
    // The tool's name is the call's kind when there is one; the title is passed separately.
    EXPECT_EQ(ask->tool, "execute");
    EXPECT_EQ(ask->title, "Run echo");
    // In the reader's fixed order, whatever order the agent's options had.
    EXPECT_EQ(ask->options, (std::vector<std::string>{"allow", "allow_session", "deny"}));
    EXPECT_EQ(*ask->input, (Value(codec::Object{{"command", "echo hi"}})));
    ASSERT_TRUE(run_async(answer_permission(*b, ask->request_id, decision)).ok());
    // A second answer to the same question writes nothing.
    ASSERT_TRUE(run_async(answer_permission(*b, ask->request_id, decision)).ok());
    auto* done = ev.wait<backend::TurnDone>();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->outcome, TurnOutcome::completed);
    Value end;
    std::vector<std::string> kinds;
    for (const auto& e : ev.agent_events()) {
      // The info event of the handshake may still be in the queue during the first turn, since
      // clear() empties only what was read. The second turn has none.
      if (json_at(e, "kind") == "info") continue;
      kinds.push_back(json_string_or(e, "kind", ""));
      if (json_at(e, "kind") == "tool_end") end = e;
    }
    // The blank line that handle_update puts between text and a tool call is a text_delta as well,
    // so it counts in this list.
    EXPECT_EQ(kinds, (std::vector<std::string>{"text_delta", "text_delta", "tool_start", "tool_end"}));
    EXPECT_EQ(json_at(end, "ok"), decision == PermissionDecision::allow);
    EXPECT_EQ(json_at(end, "output"), decision == PermissionDecision::allow ? "hi" : "denied");
  }

  // Cancel: an open permission question is answered "cancelled" first.
  ev.clear();
  prompt(*b, "use the tool");
  auto* ask = ev.wait<backend::PermissionAsk>();
  ASSERT_TRUE(ask);
  // Copied because the next wait may grow the vector and leave `ask` pointing at freed memory.
  std::string rid = ask->request_id;
  ASSERT_TRUE(run_async(cancel_turn(*b)).ok());
  auto* withdrawn = ev.wait<backend::PermissionCancelled>();
  ASSERT_TRUE(withdrawn);
  EXPECT_EQ(withdrawn->request_id, rid);
  auto* done = ev.wait<backend::TurnDone>();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->outcome, TurnOutcome::completed);  // the agent treats it as a failed tool

  ev.clear();
  prompt(*b, "wait for me");
  // Waits for the first text so that the cancellation meets a turn that is under way, not one that
  // has yet to start.
  ASSERT_TRUE(ev.wait_for([](const BackendEvent& e) {
    auto* a = std::get_if<backend::Agent>(&e);
    return a && a->event.kind() == "text_delta";
  }));
  ASSERT_TRUE(run_async(cancel_turn(*b)).ok());
  done = ev.wait<backend::TurnDone>();
  ASSERT_TRUE(done);
  // Comes from the stop reason "cancelled" in the reply to the prompt, not from the cancel call
  // itself.
  EXPECT_EQ(done->outcome, TurnOutcome::aborted);
}

// The agent sends old messages while it loads the conversation, before the handshake marks the
// session ready. If they passed, they would stand in front of the new answer in text().
TEST_F(FakeAgentTest, LoadDropsReplayedHistory) {
  Events ev{EventQueue::make().second, {}};
  auto s = setup();
  s.native_id = "earlier-conversation";
  auto b = start(ev, s);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->session_id, "earlier-conversation");
  prompt(*b, "say hello");
  ASSERT_TRUE(ev.wait<backend::TurnDone>());
  EXPECT_EQ(ev.text(), "Hello there.");  // no "replayed history"
}

// How the handshake reopens a conversation, applies a model and passes
// instructions, over agents that offer different capabilities.
TEST_F(FakeAgentTest, HandshakeVariants) {
  // One row holds the setup to start with and what should follow; an empty expected text means
  // that nothing of that kind is expected.
  struct Case {
    const char* name;
    const char* id;
    const char* mode;
    std::optional<std::string> native_id, model, instructions;
    const char* session;       // the conversation id, or "" when the start fails
    const char* error_event;   // an error event's text, or "" for none
    const char* start_error;   // the start's error message, or "" on success
    const char* stderr_has;    // a line the agent wrote, or ""
    const char* info_model;    // the info event's model, or "" for none
  };
  // The session id tells which route was taken. In the resume-and-load row the id is
  // "fake-session-1", so resume was tried, failed and led to a new conversation; a load would have
  // kept "old-2". The two m9 rows differ only in the earlier conversation, which is what permits
  // the fallback to set_model.
  const Case cases[] = {
      {"no capabilities: a new conversation after the error event", "fake", "no-caps", "old-1",
       {}, {}, "fake-session-1",
       "could not resume old-1 (agent cannot resume sessions); started a new conversation", "", "",
       ""},
      {"resume is preferred over load", "fake", "resume-and-load", "old-2", {}, {},
       "fake-session-1", "could not resume old-2 (", "", "", ""},
      {"load when only load is offered", "fake", "", "old-3", {}, {}, "old-3", "", "", "", ""},
      {"a refused model fails without set_model when nothing asks for it", "fake", "", {}, "m9",
       {}, "", "", "fake rejected model `m9`: ", "", ""},
      {"a reopened conversation falls back to set_model", "fake", "", "old-4", "m9", {}, "old-4",
       "", "", "model m9", "m9"},
      {"instructions of an agent without a quirk add no meta", "fake", "", {}, {}, "be brief",
       "fake-session-1", "", "", "new meta null", ""},
      {"instructions reach a zari agent as rules", "zari", "", {}, {}, "be brief",
       "fake-session-1", "", "", R"(new meta {"rules":"be brief"})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = setup(c.mode);
    s.id = c.id;
    s.native_id = c.native_id;
    s.model = c.model;
    s.instructions = c.instructions;
    auto [tx, rx] = EventQueue::make();
    // Built by hand and not with start(), because some rows expect the start to fail.
    Events ev{std::move(rx), {}};
    auto b = run_async(start_session_as<Backend>(std::move(s), tx));
    if (*c.start_error) {
      ASSERT_FALSE(b.ok());
      // Searching backwards from position 0 can match only at the beginning, so this is a prefix
      // test; the agent's own wording may follow.
      EXPECT_EQ(b.error().message().rfind(c.start_error, 0), 0u) << b.error().full();
      continue;
    }
    ASSERT_TRUE(b.ok()) << b.error().full();
    EXPECT_EQ((*b)->session_id, c.session);
    // Info is the last event of the handshake. Once it has been read, an error about reopening
    // must be among the events seen.
    ASSERT_TRUE(ev.wait_for([](const BackendEvent& e) {
      auto* a = std::get_if<backend::Agent>(&e);
      return a && a->event.kind() == "info";
    }));
    std::string errors;
    Value info;
    for (const auto& e : ev.agent_events()) {
      if (json_at(e, "kind") == "error") errors += json_at(e, "message").as_string();
      if (json_at(e, "kind") == "info") info = e;
    }
    if (*c.error_event) {
      // A part is enough, as the reason inside the brackets can come from the agent.
      EXPECT_NE(errors.find(c.error_event), std::string::npos) << errors;
    } else {
      EXPECT_EQ(errors, "");
    }
    EXPECT_EQ(json_at(info, "native_id"), c.session);
    if (*c.info_model) {
      EXPECT_EQ(json_at(info, "model"), c.info_model) << text_of(info);
    }
    if (*c.stderr_has) {
      // The agent's line may still be on its way through the stderr pipe.
      auto deadline = std::chrono::steady_clock::now() + 60s;
      while ((*b)->stderr_lines->joined().find(c.stderr_has) == std::string::npos &&
             std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
      EXPECT_NE((*b)->stderr_lines->joined().find(c.stderr_has), std::string::npos)
          << (*b)->stderr_lines->joined();
    }
    shutdown_backend(std::move(*b));
  }
}

// All prompts go to one backend, so each row also shows that the reader survived the row before
// it.
TEST_F(FakeAgentTest, BadOutputAndRefusedRequests) {
  Events ev{EventQueue::make().second, {}};
  auto b = start(ev, setup());
  ASSERT_TRUE(b);
  struct Case {
    const char* prompt;
    const char* outcome;
    const char* text;
  };
  // The third row makes the round trip visible: the agent sends a request the client does not
  // support, receives the error, and repeats its text in the answer.
  const Case cases[] = {
      {"garbage please", "completed", "still here"},
      {"huge please", "completed", "after the flood"},
      {"fs please", "completed", "refused: not supported by zorbel"},
      {"refuse please", "failed", ""},
  };
  for (const auto& c : cases) {
    ev.clear();
    prompt(*b, c.prompt);
    // Twice the usual limit, as one of the prompts makes the agent write a very large amount of
    // output.
    auto* done = ev.wait<backend::TurnDone>(120s);
    ASSERT_TRUE(done) << c.prompt;
    EXPECT_EQ(turn_outcome_text(done->outcome), c.outcome) << c.prompt;
    EXPECT_NE(ev.text().find(c.text), std::string::npos) << c.prompt << ": " << ev.text();
    if (std::string(c.outcome) == "failed") {
      // The agent's stop reason was "refusal", which prompt_turn reports with its own prefix.
      EXPECT_EQ(done->error, "stopped: refusal");
    }
  }
}

TEST_F(FakeAgentTest, DeathMidTurnReportsStderrAndTheSessionStartsAgain) {
  Events ev{EventQueue::make().second, {}};
  auto b = start(ev, setup());
  ASSERT_TRUE(b);
  prompt(*b, "crash now");
  auto* exited = ev.wait<backend::Exited>();
  ASSERT_TRUE(exited);
  EXPECT_NE(exited->stderr_text.find("fatal: simulated crash in the agent"), std::string::npos);
  // The exit is the single report of a turn cut short. prompt_turn stays quiet when its request
  // fails because the process ended, so no TurnDone may have come before it.
  for (const auto& e : ev.seen) EXPECT_FALSE(std::holds_alternative<backend::TurnDone>(e));
  shutdown_backend(std::move(b));

  // A fresh queue, so that nothing from the dead process can satisfy the waits below.
  Events again{EventQueue::make().second, {}};
  auto b2 = start(again, setup());
  ASSERT_TRUE(b2);
  prompt(*b2, "say hello");
  auto* done = again.wait<backend::TurnDone>();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->outcome, TurnOutcome::completed);
}

TEST_F(FakeAgentTest, NoAnswerToInitializeFailsTheStartInTime) {
  auto [tx, rx] = EventQueue::make();
  Events ev{std::move(rx), {}};
  auto t0 = std::chrono::steady_clock::now();
  // The outer limit is well above the 60 seconds the handshake allows, so it is the handshake that
  // gives up and not the test's helper.
  auto b = run_async(start_session_as<Backend>(setup("silent"), tx), 120s);
  ASSERT_FALSE(b.ok());
  // Three layers are checked at once: the context added by initialize, the timeout of the request,
  // and the lines the agent wrote to standard error.
  EXPECT_EQ(b.error().full(),
            "fake ACP initialize: acp did not acknowledge initialize within 60s\n"
            "fake wrote on standard error:\nfake agent: staying silent");
  // The 60 seconds of the request plus 15 for killing the process and collecting its last output.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 75s);
  // A failed start returns no backend, yet the exit watcher was already running and still sends
  // its event.
  auto* exited = ev.wait<backend::Exited>();
  ASSERT_TRUE(exited);
  EXPECT_NE(exited->stderr_text.find("staying silent"), std::string::npos);
}

// An agent that dies before it answers has usually said why: the start's
// error carries it, whether the script or a module it loads is missing.
TEST_F(FakeAgentTest, AFailedStartSaysWhatTheAgentWrote) {
  const std::string missing_sdk = (work.path() / "no-sdk").string();
  struct Case {
    const char* name;
    AccessLevel access;
    // Applied after the common setup, so a row replaces just the part that it breaks.
    std::function<void(AgentSetup&)> change;
    std::string reason, named;
  };
  // The two rows fail at different points, the script itself or an import inside it, and run at
  // opposite access levels, so the reason must get through with either.
  const Case cases[] = {
      {"a missing script", AccessLevel::read_only,
       [&](AgentSetup& s) { s.args = {(work.path() / "no-such-agent.mjs").string()}; }, "Cannot find module",
       "no-such-agent.mjs"},
      {"a missing module", AccessLevel::full,
       [&](AgentSetup& s) { s.env = {{"ACP_SDK_DIR", missing_sdk}}; }, "ERR_MODULE_NOT_FOUND",
       missing_sdk + "/dist/acp.js"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AgentSetup s = setup();
    s.access = c.access;
    c.change(s);
    auto [tx, rx] = EventQueue::make();
    auto b = run_async(start_session_as<Backend>(std::move(s), tx));
    ASSERT_FALSE(b.ok());
    const std::string said = b.error().full();
    // A dead process is noticed as such: the text says "process exited" and not that the time ran
    // out.
    EXPECT_TRUE(said.starts_with("fake ACP initialize: acp initialize: process exited\n"
                                 "fake wrote on standard error:\n"))
        << said;
    EXPECT_NE(said.find(c.reason), std::string::npos) << said;
    // The missing path must be named as well, since the general reason alone would not tell the
    // user what to repair.
    EXPECT_NE(said.find(c.named), std::string::npos) << said;
  }
}

// A script run by an interpreter from the system's temporary folder (a
// clone or an unpacked tool there) starts in the sandbox, whose /tmp is its
// own: the script's folder is shown, read-only.
TEST_F(FakeAgentTest, AScriptInTheSystemTempFolderStartsSandboxed) {
  // The folder is made directly under /tmp because that is the path under test. mkdtemp replaces
  // the X's in place, which is why it is given the string's own buffer.
  std::string tmpl = "/tmp/acp-script-XXXXXX";
  ASSERT_TRUE(::mkdtemp(tmpl.data()));
  const std::filesystem::path dir = tmpl;
  // Removes the folder on any way out, including an assertion that returns early. The error code
  // version of remove_all is used so that a failed removal does not throw from a destructor.
  struct Removed {
    std::filesystem::path dir;
    ~Removed() {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  } removed{dir};
  std::filesystem::copy_file(std::string(MIRVANE_SOURCE_DIR) + "/tests/fixtures/acp-agent/agent.mjs",
                             dir / "agent.mjs");
  // Both levels start the same copy, and a start can succeed only if the agent could read its
  // script.
  for (AccessLevel access : {AccessLevel::read_only, AccessLevel::edit}) {
    SCOPED_TRACE(static_cast<int>(access));
    Events ev{EventQueue::make().second, {}};
    AgentSetup s = setup();
    s.access = access;
    s.args = {(dir / "agent.mjs").string()};
    auto b = start(ev, s);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->session_id, "fake-session-1");
    shutdown_backend(std::move(b));
  }
}

// The test program run as a user starts it, with the user's home, XDG
// folders and login shell: a fake agent's run (its state folders, its
// sandbox, the agent environment) touches none of them, for the program
// gives itself a home of its own.
TEST(TestProgramHome, AFakeAgentRunLeavesTheStartingHomeAlone) {
  mirvane::testing::TempDir dir;
  const std::filesystem::path home = dir.path() / "home", config = dir.path() / "config",
                              ran = dir.path() / "login-shell-ran", shell = dir.path() / "login-shell";
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(config);
  {
    // The inner block closes the file before it is run; Linux refuses to execute a file that is
    // still open for writing.
    std::ofstream script(shell);
    script << "#!/bin/sh\n: > '" << ran.string() << "'\nexec /bin/sh \"$@\"\n";
  }
  std::filesystem::permissions(shell, std::filesystem::perms::owner_all);
  auto self = mirvane::platform::current_executable();
  ASSERT_TRUE(self.ok()) << self.error().full();
  mirvane::platform::ProcessSetup run;
  // The program runs itself with one other test selected, so this test does not start itself
  // again.
  run.argv = {self->string(), "--gtest_filter=FakeAgentTest.HandshakeTurnUsageAndStderr"};
  run.env = {{"HOME", home.string()},
             {"XDG_CONFIG_HOME", config.string()},
             {"SHELL", shell.string()},
             {"MIRVANE_TEST_OWN_HOME", std::nullopt},
             {"MIRVANE_HOME", std::nullopt},
             {"ZORBEL_NO_LOGIN_SHELL", std::nullopt}};
  auto out = mirvane::platform::run_capture(run, {}, std::chrono::milliseconds(120'000));
  ASSERT_TRUE(out.ok()) << out.error().full();
  ASSERT_EQ(out->status.code, 0) << out->out << out->err;
  // The exit code is not enough: googletest also returns 0 when the filter matches no test, for
  // instance after a rename.
  ASSERT_NE(out->out.find("[  PASSED  ] 1 test"), std::string::npos) << out->out;
  // Both folders began empty, so any entry found was left there by the run.
  for (const auto& d : {home, config}) {
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::recursive_directory_iterator(d)) left.push_back(e.path().string());
    EXPECT_TRUE(left.empty()) << d << " got " << ::testing::PrintToString(left);
  }
  EXPECT_FALSE(std::filesystem::exists(ran)) << "the user's login shell ran";
}

TEST(AcpStart, MissingAgentIsReported) {
  auto [tx, rx] = EventQueue::make();
  AgentSetup s = agent_setup_new("gemini", ProtocolKind::acp);
  s.commands = {"gemini-not-installed-here"};
  auto b = run_async(start_session_as<Backend>(s, tx));
  ASSERT_FALSE(b.ok());
  // The error names the command that was searched for, which tells a missing program from one that
  // starts and fails.
  EXPECT_EQ(b.error().message(),
            "agent `gemini` is not installed (looked for gemini-not-installed-here on PATH)");
}

// ------------------------------------------------------------ pure parts

TEST(AcpUpdates, EventTable) {
  // One state runs through the whole table, so the rows depend on their order: each sees the open
  // text and the tool calls that the earlier ones left.
  SessionState st;
  // The session is not ready yet, so even good text gives no event.
  EXPECT_TRUE(handle_update(Value(codec::Object{{"sessionUpdate", "agent_message_chunk"},
                                 {"content", codec::Object{{"type", "text"}, {"text", "early"}}}}),
                            st)
                  .empty());
  st.ready = true;
  // Shortens events to their kind and adds the text for text pieces, as in "text_delta:a", so a
  // whole result fits in one comparison.
  auto kinds = [](const std::vector<AgentEvent>& v) {
    std::vector<std::string> k;
    for (const auto& e : v) {
      auto* d = e.get<AgentEvent::TextDelta>();
      k.push_back(std::string(e.kind()) + (d ? ":" + d->text : ""));
    }
    return k;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(kinds(handle_update(Value(codec::Object{{"sessionUpdate", "agent_message_chunk"},
                                     {"content", codec::Object{{"type", "text"}, {"text", ""}}}}),
                                st)),
            V{});
  // An empty piece must not count as open text, or the next tool call would begin with a needless
  // blank line.
  EXPECT_FALSE(st.text_open);
  EXPECT_EQ(kinds(handle_update(Value(codec::Object{{"sessionUpdate", "agent_message_chunk"},
                                     {"content", codec::Object{{"type", "text"}, {"text", "a"}}}}),
                                st)),
            V{"text_delta:a"});
  EXPECT_EQ(kinds(handle_update(Value(codec::Object{{"sessionUpdate", "tool_call"}, {"toolCallId", "t1"}}), st)),
            (V{"text_delta:\n\n", "tool_start"}));
  EXPECT_EQ(kinds(handle_update(Value(codec::Object{{"sessionUpdate", "tool_call"}, {"toolCallId", "t1"}}), st)), V{});
  // No blank line this time: t1 already closed the text and nothing was written since.
  EXPECT_EQ(kinds(handle_update(Value(codec::Object{{"sessionUpdate", "tool_call"}, {"toolCallId", "t2"}}), st)),
            V{"tool_start"});
  EXPECT_EQ(kinds(handle_update(Value(codec::Object{{"sessionUpdate", "tool_call_update"}, {"toolCallId", "t2"},
                                     {"status", "in_progress"}}),
                                st)),
            V{});
  // The end of a call that was not announced. It yields two events, and the output comes from
  // rawOutput because the update has no content.
  auto fresh = handle_update(Value(codec::Object{{"sessionUpdate", "tool_call_update"}, {"toolCallId", "t9"},
                                  {"status", "completed"}, {"rawOutput", "done"}}),
                             st);
  ASSERT_EQ(fresh.size(), 2u);
  EXPECT_EQ(fresh[0], AgentEvent(AgentEvent::ToolStart{"t9", "tool", {}}));
  EXPECT_EQ(fresh[1], AgentEvent(AgentEvent::ToolEnd{"t9", true, "done", {}}));
  handle_update(Value(codec::Object{{"sessionUpdate", "usage_update"}, {"used", 5}}), st);
  EXPECT_EQ(json_at((*st.last_usage), "used"), 5);
  // The image block contributes neither text nor an empty line between "a" and "b".
  EXPECT_EQ(content_text(Value(codec::Array{Value(codec::Object{{"type", "text"}, {"text", "a"}}), Value(codec::Object{{"type", "image"}}), "b"})),
            "a\nb");
  EXPECT_EQ(content_text(Value(codec::Object{{"type", "diff"}, {"path", "x.cc"}})), "x.cc");
}

// A changed mode's notice chunk ("[MODE_UPDATE] <mode>") is no answer text;
// answer text that only resembles it is kept.
TEST(AcpUpdates, ModeNoticesAreNotAnswerText) {
  struct Case {
    const char* text;
    bool kept;
  };
  // The last four rows are near misses: more than one word after the prefix, no word at all, the
  // prefix in the middle, and no prefix.
  const Case cases[] = {
      {"[MODE_UPDATE] yolo", false},
      {"[MODE_UPDATE] autoEdit", false},
      {"[MODE_UPDATE] yolo and then some words", true},
      {"[MODE_UPDATE] ", true},
      {"The log said [MODE_UPDATE] yolo", true},
      {"Starting.", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A new state for each row, so that text kept by one cannot set the flag checked in another.
    SessionState st;
    st.ready = true;
    auto out = handle_update(Value(codec::Object{{"sessionUpdate", "agent_message_chunk"},
                                  {"content", codec::Object{{"type", "text"}, {"text", c.text}}}}),
                             st);
    if (c.kept) {
      ASSERT_EQ(out.size(), 1u);
      EXPECT_EQ(out[0], agent_event::text_delta(c.text));
    } else {
      EXPECT_TRUE(out.empty());
      EXPECT_FALSE(st.text_open);
    }
  }
}

TEST(AcpPermissions, OutcomeTable) {
  auto opt = [](const char* id, const char* kind) { return Value(codec::Object{{"optionId", id}, {"kind", kind}}); };
  auto selected = [](const char* id) { return Value(codec::Object{{"outcome", codec::Object{{"outcome", "selected"}, {"optionId", id}}}}); };
  Value cancelled(codec::Object{{"outcome", codec::Object{{"outcome", "cancelled"}}}});
  // The broader option is listed first on purpose; an answer that took the first allowing option
  // would select "a".
  std::vector<Value> always_then_once{opt("a", "allow_always"), opt("o", "allow_once")};
  EXPECT_EQ(permission_outcome(always_then_once, PermissionDecision::allow), selected("o"));
  // With no lasting consent on offer, a decision for the session settles for a single one.
  EXPECT_EQ(permission_outcome({opt("o", "allow_once")}, PermissionDecision::allow_session), selected("o"));
  // No rejecting option exists here, so the denial is expressed as a cancellation.
  EXPECT_EQ(permission_outcome(always_then_once, PermissionDecision::deny), cancelled);
  EXPECT_EQ(permission_outcome({}, PermissionDecision::allow), cancelled);
  // The kind matches but the id is a number, and an option without a text id cannot be selected.
  EXPECT_EQ(permission_outcome({Value(codec::Object{{"kind", "allow_once"}, {"optionId", 3}})}, PermissionDecision::allow),
            cancelled);
}

TEST(AcpErrorText, Table) {
  EXPECT_EQ(error_text(R"(acp session/prompt: {"error":{"message":"Quota exceeded","code":429}})"),
            "Quota exceeded");
  // In a raw string the backslashes are real characters: this is JSON that was quoted inside
  // another string, and it has to be unescaped before the message is found.
  EXPECT_EQ(error_text(R"(Internal error: {\"message\":\"rate limited\"})"), "rate limited");
  EXPECT_EQ(error_text("line one\\nline two"), "line one line two");
  // No message inside, so the plain cut at 600 characters applies.
  EXPECT_EQ(error_text(std::string(700, 'e')), std::string(600, 'e'));
}

TEST(AcpConfig, ModelsAndEfforts) {
  // Holds the awkward shapes together: models both in a group and on their own, a current value
  // that is not text, and a second list of models under "models".
  Value reply = mirvane::testing::json(R"({
    "configOptions": [
      {"id": "m", "category": "model", "currentValue": 5,
       "options": [{"options": [{"value": "a", "name": "A"}, {"value": "b", "name": "B"}]}, {"value": "c"}]},
      {"id": "effort", "category": "thought_level",
       "options": [{"value": "low"}, {"value": "medium"}, {"value": "high"}]}],
    "models": {"currentModelId": "fallback", "availableModels": [{"modelId": "z"}]}})");
  auto models = parse_config_options(reply);
  // a and b come from the group and c stands alone. The "models" list with z is not added when the
  // config options supply models.
  ASSERT_EQ(models.size(), 3u);
  EXPECT_EQ(json_compact(models[0]), R"({"id":"a","name":"A","efforts":["low","medium","high"]})");
  EXPECT_EQ(json_compact(models[2]), R"({"id":"c","name":null,"efforts":["low","medium","high"]})");
  // The option's current value is the number 5, so the id under "models" is used in its place.
  EXPECT_EQ(current_model(reply), "fallback");
  // "max" is not offered here and settles for "high"; an effort that is not known, such as "turbo"
  // below, gets no substitute.
  EXPECT_EQ(effort_choice(reply, "max"), (std::pair<std::string, std::string>("effort", "high")));
  EXPECT_EQ(effort_choice(reply, "medium")->second, "medium");
  EXPECT_FALSE(effort_choice(reply, "turbo"));
  Value only_models = mirvane::testing::json(R"({"models": {"availableModels": [{"modelId": "z", "name": "Z"}]}})");
  EXPECT_EQ(json_compact(parse_config_options(only_models)[0]), R"({"id":"z","name":"Z","description":null})");
  EXPECT_TRUE(parse_config_options(Value::object()).empty());
  EXPECT_FALSE(current_model(Value::object()));
  // Without effort options a model record has only its id and name; an effort
  // option without a text id selects nothing even when a value matches.
  Value no_efforts = mirvane::testing::json(R"({"configOptions": [
    {"id": "m", "category": "model", "currentValue": "a", "options": [{"value": "a", "name": "A"}]},
    {"id": 3, "category": "thought_level", "options": [{"value": "high"}]}]})");
  EXPECT_EQ(current_model(no_efforts), "a");
  EXPECT_FALSE(effort_choice(no_efforts, "high"));
  auto& options = no_efforts.find("configOptions")->as_array();
  // Removes the effort option, the second entry, so that the record below is built without one.
  options.erase(options.begin() + 1);

  EXPECT_EQ(json_compact(parse_config_options(no_efforts)[0]), R"({"id":"a","name":"A"})");
  Value with_max = mirvane::testing::json(R"({"configOptions": [
    {"id": "e", "category": "thought_level", "options": [{"value": "low"}, {"value": "max"}, {"value": "high"}]}]})");
  // An offered "max" is taken as it is, even though "high" comes after it in the list.
  EXPECT_EQ(effort_choice(with_max, "max")->second, "max");
}

TEST(AcpModes, Candidates) {
  EXPECT_EQ(mode_candidates(AccessLevel::ask), std::vector<std::string>{"default"});
  // Only the first entry is fixed here, as it decides when an agent offers several read-only
  // modes.
  EXPECT_EQ(mode_candidates(AccessLevel::read_only).front(), "plan");
}

}  // namespace
}  // namespace zorbel::acp
