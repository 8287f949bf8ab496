// The Codex backend against a stand-in app server that misbehaves on
// purpose (testdata/fake_app_server.py); the real CLI is driven in
// codex_agents_test.cpp.
#include "zorbel/agents/codex/codex.h"

#include "eventually.h"

#include "backend_events.h"
#include "base/files.h"
#include "backend_start.h"
#include "run_async.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include "json_text.h"

namespace zorbel::codex {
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

using Events = mirvane::testing::CollectedEvents;

struct FakeCodex : ::testing::Test {
  mirvane::testing::TempDir dir;
  void SetUp() override { ::setenv("ZORBEL_HOME", (dir.path() / "zorbel").c_str(), 1); }
  void TearDown() override { ::unsetenv("ZORBEL_HOME"); }

  // The stand-in keeps its log in its own home: below edit that is all an
  // agent may write.
  std::filesystem::path codex_home() const { return dir.path() / "home/.codex"; }
  std::filesystem::path log() const { return codex_home() / "fake.log"; }

  AgentSetup setup(std::string mode) {
    AgentSetup s = agent_setup_new("codex", ProtocolKind::codex);
    s.commands = {"python3"};
    std::filesystem::create_directories(codex_home());
    // The app server's own arguments follow the script and are ignored.
    s.env = {{"FAKE_MODE", mode},
             {"FAKE_LOG", log().string()},
             {"HOME", (dir.path() / "home").string()},
             {"CODEX_HOME", codex_home().string()}};
    s.cwd = dir.path();
    s.backend_generation = 3;
    return s;
  }

  // python3 is the program; the script goes first among the arguments, as
  // the extra arguments would put it last.
  Result<std::unique_ptr<Backend>> start(Events& ev, AgentSetup s) {
    auto script = std::filesystem::path(MIRVANE_SOURCE_DIR) /
                  "src/zorbel/agents/codex/testdata/fake_app_server.py";
    auto wrapper = dir.path() / ("codex-" + std::to_string(++starts_));
    // The script itself is the program, beside the test's other files:
    // the sandbox shows a program's folder, not what a wrapper would name.
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::copy_file(script, wrapper, ec)) << ec.message();
    ::chmod(wrapper.c_str(), 0755);
    s.commands = {wrapper.string()};
    return run_async(start_session_as<Backend>(std::move(s), ev.attach()), 120s);
  }

  // The lines the fake received, as JSON, with their method.
  std::vector<Value> received() const {
    std::vector<Value> out;
    std::ifstream f(log());
    for (std::string line; std::getline(f, line);) {
      Value entry = mirvane::testing::json(line);
      if (json_at(entry, "kind") == "recv") out.push_back(mirvane::testing::json(json_at(entry, "text").as_string()));
    }
    return out;
  }

  int starts_ = 0;
};

TEST_F(FakeCodex, HandshakeThreadStartAndTheQuestionsOfATurn) {
  Events ev;
  auto started = start(ev, setup("normal"));
  ASSERT_TRUE(started.ok()) << started.error().full();
  auto b = std::move(*started);
  EXPECT_EQ(b->thread_id, "th-1");
  auto* id = ev.wait<backend::NativeId>();
  ASSERT_TRUE(id);
  EXPECT_EQ(id->id, "th-1");
  auto* info = ev.wait<backend::Agent>();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->event, AgentEvent(AgentEvent::Info{"th-1", "fake-model"}));

  ASSERT_TRUE(run_async(start_turn(*b, "go")).ok());
  // Request 5 is withdrawn by Codex before anyone answers it.
  auto* cancelled = ev.wait<backend::PermissionCancelled>();
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->request_id, "5");
  const backend::PermissionAsk* ask = nullptr;
  for (int i = 0; i < 120 && !ask; ++i) {
    ev.wait<backend::TurnDone>(1s);
    for (const auto& e : ev.seen)
      if (auto* a = std::get_if<backend::PermissionAsk>(&e); a && a->request_id == "6") ask = a;
  }
  ASSERT_TRUE(ask);
  EXPECT_EQ(ask->tool, "edit");
  EXPECT_EQ(ask->title, "write notes");
  ASSERT_TRUE(run_async(answer_permission(*b, "6", PermissionDecision::allow_session)).ok());
  // A second answer for the same question writes nothing.
  ASSERT_TRUE(run_async(answer_permission(*b, "6", PermissionDecision::deny)).ok());
  // The withdrawn question is no longer open either.
  ASSERT_TRUE(run_async(answer_permission(*b, "5", PermissionDecision::allow)).ok());
  auto* done = ev.wait<backend::TurnDone>();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->outcome, TurnOutcome::completed);
  shutdown_backend(std::move(b));
  ASSERT_TRUE(ev.wait<backend::Exited>());

  std::vector<std::string> lines;
  for (const auto& m : received()) lines.push_back(text_of(m));
  ASSERT_GE(lines.size(), 6u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0],
            R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"zorbel","title":"zorbel","version":"0.3.28"},"capabilities":{"experimentalApi":true}}})");
  EXPECT_EQ(lines[1], R"({"jsonrpc":"2.0","method":"initialized","params":{}})");
  EXPECT_EQ(json_at(received()[2], "method"), "thread/start");
  EXPECT_EQ(json_at(received()[3], "method"), "turn/start");
  EXPECT_EQ(text_of(json_at(received()[3], "params")),
            R"({"threadId":"th-1","input":[{"type":"text","text":"go","text_elements":[]}]})");
  // The request nobody serves is refused with its id echoed; the answer
  // to 6 is the item-approval form; nothing else was written.
  std::vector<std::string> answers(lines.begin() + 4, lines.end());
  std::sort(answers.begin(), answers.end());
  EXPECT_EQ(answers, (std::vector<std::string>{
                         R"({"jsonrpc":"2.0","id":"odd","error":{"code":-32601,"message":"unsupported headless request"}})",
                         R"({"jsonrpc":"2.0","id":6,"result":{"decision":"acceptForSession"}})"}));
}

TEST_F(FakeCodex, InterruptNeedsARunningTurn) {
  Events ev;
  auto started = start(ev, setup("normal"));
  ASSERT_TRUE(started.ok()) << started.error().full();
  auto b = std::move(*started);
  auto none = run_async(cancel_turn(*b));
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().full(), "no active turn");
  ASSERT_TRUE(run_async(start_turn(*b, "go")).ok());
  ASSERT_TRUE(mirvane::testing::eventually([&] {
    std::lock_guard lock(b->state->mu);
    return b->state->turn_id.has_value();
  }));
  ASSERT_TRUE(run_async(cancel_turn(*b)).ok());
  auto* done = ev.wait<backend::TurnDone>();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->outcome, TurnOutcome::aborted);
  bool sent = false;
  for (const auto& m : received())
    sent |= json_string_or(m, "method", "") == "turn/interrupt" &&
            text_of(json_at(m, "params")) == R"({"threadId":"th-1","turnId":"tu-1"})";
  EXPECT_TRUE(sent);
  shutdown_backend(std::move(b));
}

TEST_F(FakeCodex, ResumeRetriesABusyThreadAndChecksTheThreadId) {
  struct Case {
    const char* native_id;
    int resumes;        // thread/resume requests sent
    const char* error;  // nullptr: the resume succeeds
  } cases[] = {
      {"busy", 3, nullptr},
      {"other", 1, "codex resumed a different thread than other"},
      // Busy every time: three retries, then the last failure.
      {"always-busy", 4,
       "resume codex thread always-busy: codex thread/resume: thread has an active writer"},
      {"gone", 1, "resume codex thread gone: codex thread/resume: no rollout found"},
  };
  for (const auto& c : cases) {
    Events ev;
    std::filesystem::remove(log());
    auto s = setup("normal");
    s.native_id = c.native_id;
    s.ephemeral = true;  // resuming never asks for an ephemeral thread
    auto started = start(ev, s);
    std::vector<double> sent_at;
    std::ifstream f(log());
    for (std::string line; std::getline(f, line);) {
      Value entry = mirvane::testing::json(line);
      if (json_at(entry, "kind") != "recv") continue;
      Value m = mirvane::testing::json(json_at(entry, "text").as_string());
      if (json_string_or(m, "method", "") != "thread/resume") continue;
      sent_at.push_back(mirvane::testing::json_number(json_at(entry, "t")));
      EXPECT_EQ(json_at(json_at(m, "params"), "threadId"), c.native_id);
      EXPECT_EQ(json_at(json_at(m, "params"), "excludeTurns"), true);
      EXPECT_FALSE(json_has(json_at(m, "params"), "ephemeral"));
      // threadId and excludeTurns come after the thread parameters.
      const Value params = json_at(m, "params");
      ASSERT_TRUE(params.is_object() && params.as_object().size() >= 2);
      auto it = params.as_object().end();
      EXPECT_EQ((--it)->key, "excludeTurns");
      EXPECT_EQ((--it)->key, "threadId");

    }
    EXPECT_EQ(sent_at.size(), std::size_t(c.resumes)) << c.native_id;
    // Pauses of 0.5 s, 1 s and 1.5 s between the attempts.
    for (std::size_t i = 1; i < sent_at.size(); ++i)
      EXPECT_GE(sent_at[i] - sent_at[i - 1], 0.5 * double(i) - 0.05) << c.native_id << " " << i;
    if (!c.error) {
      ASSERT_TRUE(started.ok()) << started.error().full();
      EXPECT_EQ((*started)->thread_id, c.native_id);
      // The thread id, then the info without a model (the answer had none).
      ASSERT_TRUE(ev.wait<backend::Agent>());
      ASSERT_EQ(ev.seen.size(), 2u);
      EXPECT_EQ(std::get<backend::NativeId>(ev.seen[0]).id, c.native_id);
      EXPECT_EQ(std::get<backend::Agent>(ev.seen[1]).event,
                AgentEvent(AgentEvent::Info{c.native_id, std::nullopt}));
      shutdown_backend(std::move(*started));
    } else {
      ASSERT_FALSE(started.ok());
      EXPECT_EQ(started.error().full(), c.error);
    }
  }
}

TEST_F(FakeCodex, AModelThatIsNoTextIsLeftOutOfTheInfo) {
  Events ev;
  auto started = start(ev, setup("odd-model"));
  ASSERT_TRUE(started.ok()) << started.error().full();
  ASSERT_TRUE(ev.wait<backend::Agent>());
  EXPECT_EQ(std::get<backend::Agent>(ev.seen.back()).event,
            AgentEvent(AgentEvent::Info{"th-1", std::nullopt}));
  shutdown_backend(std::move(*started));
}

TEST_F(FakeCodex, FailedStartsSayWhyWithTheAgentsLastWords) {
  struct Case {
    const char* mode;
    std::string want;
  } cases[] = {
      // Output that is not JSON, then death: the start fails at once with
      // what the app server wrote on standard error.
      {"garbage-exit",
       "codex initialize: process exited\ncodex wrote on standard error:\nfatal: config.toml is broken"},
      {"init-error", "codex initialize: not today"},
      {"no-thread", "codex returned no thread id"},
  };
  for (const auto& c : cases) {
    Events ev;
    std::filesystem::remove(log());
    auto started = start(ev, setup(c.mode));
    ASSERT_FALSE(started.ok()) << c.mode;
    EXPECT_EQ(started.error().full(), c.want) << c.mode;
    if (std::string(c.mode) == "init-error") {
      // An error answer to initialize is not followed by initialized.
      for (const auto& m : received()) EXPECT_NE(json_string_or(m, "method", ""), "initialized");
    }
  }
}

TEST_F(FakeCodex, NoAnswerToInitializeFailsTheStartInTime) {
  Events ev;
  auto t0 = std::chrono::steady_clock::now();
  auto started = start(ev, setup("silent"));
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().full(),
            "codex did not acknowledge initialize within 60s\n"
            "codex wrote on standard error:\nstaying silent");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 75s);
  // The handshake lock is free again.
  auto next = start(ev, setup("normal"));
  ASSERT_TRUE(next.ok()) << next.error().full();
  shutdown_backend(std::move(*next));
}

TEST_F(FakeCodex, DeathMidTurnIsReportedWithStandardError) {
  Events ev;
  auto started = start(ev, setup("die-mid-turn"));
  ASSERT_TRUE(started.ok()) << started.error().full();
  auto b = std::move(*started);
  (void)run_async(start_turn(*b, "go"));
  auto* exited = ev.wait<backend::Exited>();
  ASSERT_TRUE(exited);
  EXPECT_EQ(exited->stderr_text, "panic: the model stream vanished");
  // A request still waiting fails at once rather than at its time limit.
  auto late = run_async(start_turn(*b, "again"));
  EXPECT_FALSE(late.ok());
}

TEST_F(FakeCodex, HandshakesNeverOverlap) {
    auto s = setup("slow-init");
  auto script = std::filesystem::path(MIRVANE_SOURCE_DIR) /
                "src/zorbel/agents/codex/testdata/fake_app_server.py";
  auto wrapper = dir.path() / "codex-slow";
  std::error_code ec;
  ASSERT_TRUE(std::filesystem::copy_file(script, wrapper, ec)) << ec.message();
  ::chmod(wrapper.c_str(), 0755);
  s.commands = {wrapper.string()};
  auto [tx1, rx1] = EventQueue::make();
  auto [tx2, rx2] = EventQueue::make();
  auto first = start_async(start_session_as<Backend>(s, tx1));
  auto second = start_async(start_session_as<Backend>(s, tx2));
  auto r1 = first.get(), r2 = second.get();
  ASSERT_TRUE(r1.ok() && r2.ok());
  // Each initialize arrives only after the other process's reply went out.
  std::vector<std::pair<std::string, int>> order;
  std::ifstream f(log());
  for (std::string line; std::getline(f, line);) {
    Value e = mirvane::testing::json(line);
    std::string what = json_at(e, "kind") == "reply" ? "reply"
                       : json_at(e, "text").as_string().find("\"initialize\"") != std::string::npos
                           ? "init"
                           : "";
    if (!what.empty()) order.emplace_back(what, json_int(json_at(e, "pid")));
  }
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(order[0].first, "init");
  EXPECT_EQ(order[1].first, "reply");
  EXPECT_EQ(order[0].second, order[1].second);
  EXPECT_EQ(order[2].first, "init");
  EXPECT_EQ(order[3].first, "reply");
  shutdown_backend(std::move(*r1));
  shutdown_backend(std::move(*r2));
}

}  // namespace
}  // namespace zorbel::codex
