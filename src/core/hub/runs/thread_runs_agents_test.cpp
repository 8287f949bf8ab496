// Thread runs through the hub on the real agent CLIs (Claude Code, Codex,
// Gemini CLI), with the scripted model server playing the model: a prompt
// queued on a thread runs in the agent's session and its reply lands in the
// transcript; approvals are allowed and denied; a model set with
// `threads.patch` reaches the session, so the next turn asks the model
// server for that model; a prompt steered into a running turn joins it
// where the session can steer; a stop ends a turn mid-answer.
#include "core/hub/actor/hub_run_fixture.h"
#include "core/links/policy/policy.h"
#include "core/model/threads/thread_paths.h"
#include "base/files.h"
#include "platform/env/env.h"
#include "zorbel/config.h"
#include "offline_agents.h"

#include <fmt/format.h>

namespace mirvane::core {
namespace {

namespace codec = base::codec;
using testing::obj;
using testing::plain_thread;

struct AgentCase {
  const char* id;        // the agent's id in the daemon's catalogue
  const char* bin;       // the installed CLI
  const char* protocol;  // its adapter
  std::vector<std::string> args;
  // A script step that changes the work folder only when it is allowed
  // ({} is the file's name).
  const char* changing_step;
  // The model the thread is switched to.
  const char* model;
  // The session takes prompts into a running turn.
  bool steers;
};

// Claude Code runs read-only shell commands unasked, so it writes a file;
// Codex and Gemini CLI ask before any command that writes.
const AgentCase kAgents[] = {
    {"test-claude", "claude", "claude", {}, R"({{"write_file": "{}", "content": "approved"}})", "claude-3-7-sonnet-20250219", true},
    {"test-codex", "codex", "codex", {}, R"({{"shell": "echo approved-$((6*7)) > {}"}})", "gpt-5.4-mini", true},
    {"test-gemini", "gemini", "acp", {"--acp"}, R"({{"shell": "echo approved-$((6*7)) > {}"}})",
     "gemini-2.5-pro", false},
};

std::string script(const AgentCase& a) {
  return fmt::format(R"js({{
  "default_text": "The script has no more turns.",
  "side_text": "Scripted session",
  "turns": [
    {{"match": "please say hello", "repeat": true, "steps": [{{"text": "Hello from the scripted model!"}}]}},
    {{"match": "take your time", "repeat": true, "steps": [
      {{"text": "Starting.", "delay_ms": 30000}}, {{"text": "Done waiting."}}]}},
    {{"match": "first change", "steps": [{}, {{"text": "Changed."}}]}},
    {{"match": "second change", "steps": [{}, {{"text": "Changed."}}]}}
  ]}})js",
                     fmt::format(fmt::runtime(a.changing_step), "first.txt"),
                     fmt::format(fmt::runtime(a.changing_step), "second.txt"));
}

struct ThreadRunsOnAgents : mirvane::testing::OfflineAgentTest,
                            LinkHarness,
                            testing::HubRunner,
                            ::testing::WithParamInterface<AgentCase> {
  mirvane::testing::TempHome app_home;

  void SetUp() override {
    const AgentCase& a = GetParam();
    ASSERT_NO_FATAL_FAILURE(start_offline(a.bin, script(a)));
    platform::unset_env("MIRVANE_ZORBEL_PORT");
    zorbel::CustomAgent agent;
    agent.id = a.id;
    agent.command = mirvane::testing::test_agent_bin(a.bin).string();
    agent.protocol = a.protocol;
    agent.args = a.args;
    mirvane::testing::EnvList env;
    if (std::string_view(a.bin) == "claude") env = claude_env();
    if (std::string_view(a.bin) == "codex") {
      env = codex_env();
      ASSERT_NO_FATAL_FAILURE(write_codex_config());
    }
    if (std::string_view(a.bin) == "gemini") {
      env = gemini_env();
      ASSERT_NO_FATAL_FAILURE(write_gemini_settings());
    }
    for (auto& [k, v] : env) agent.env[k] = v;
    set_hosts_agents(true);
    auto started = service_daemon_start([agent](zorbel::Config config, uint16_t port, std::string token) {
      config.custom_agents.push_back(agent);
      return zorbel_daemon_starter()(std::move(config), port, std::move(token));
    });
    ASSERT_TRUE(started.ok()) << started.error().full();
  }
  void TearDown() override {
    hub.reset();
    sync_hub_uninstall();
    link_teardown();
    OfflineAgentTest::TearDown();
  }

  bool ended_turn(const std::string& turn) {
    return run_until([&](const HubState& s) {
      auto* e = hub_run_get(s, 1, &ThreadRun::ended);
      return e && !e->empty() && e->back().turn_id == turn &&
             !s.running.count(1);
    }, std::chrono::seconds(240));
  }
  // The request id of the open approval of thread 1.
  std::string open_approval() {
    std::string request;
    run_until([&](const HubState& s) {
      for (const auto& item : hub_state_thread(s, 1)->items)
        if (auto* a = item.get<ApprovalItem>(); a && !a->decision) request = a->request_id;
      return !request.empty();
    }, std::chrono::seconds(240));
    return request;
  }
  std::string trace() { return ::testing::PrintToString(items(1)) + "\n" + server->requests().substr(0, 4000); }
};

TEST_P(ThreadRunsOnAgents, TurnsStopApprovalsAndAModelPatch) {
  const AgentCase& a = GetParam();
  // "ask": each agent asks before it changes anything.
  start({plain_thread(1, a.id, "ask")});
  const auto folder = app_threads_dir(1);

  // A turn whose reply lands in the transcript.
  std::string turn = enqueue(1, "please say hello");
  ASSERT_TRUE(ended_turn(turn)) << trace();
  EXPECT_TRUE(read([](const HubState& s) { return has_item(s, 1, "Assistant Hello from the scripted model!"); }))
      << trace();
  EXPECT_FALSE(read([&](const HubState& s) { return hub_run_find(s, 1)->ended.value().back().error.has_value(); })) << trace();

  // An approval allowed: the change is made; one denied: it is not.
  struct Answer {
    const char* prompt;
    const char* decision;
    const char* file;
  };
  for (const Answer& answer : {Answer{"make the first change", "allow", "first.txt"},
                               Answer{"make the second change", "deny", "second.txt"}}) {
    SCOPED_TRACE(answer.decision);
    turn = enqueue(1, answer.prompt);
    const std::string request = open_approval();
    ASSERT_FALSE(request.empty()) << trace();
    ASSERT_TRUE(std::holds_alternative<codec::Value>(
        call("threads.answer", obj({{"id", codec::Value(uint64_t{1})},
                                    {"request_id", codec::Value(request)},
                                    {"decision", codec::Value(answer.decision)}}))));
    ASSERT_TRUE(ended_turn(turn)) << trace();
    EXPECT_EQ(std::filesystem::exists(folder / answer.file), std::string_view(answer.decision) == "allow")
        << trace();
    EXPECT_FALSE(read([](const HubState& s) { return hub_run_get(s, 1, &ThreadRun::note) != nullptr; }));
  }

  // A model set on the thread reaches its session: the next turn asks for it.
  EXPECT_EQ(server->requests().find(a.model), std::string::npos);
  ASSERT_TRUE(std::holds_alternative<codec::Value>(
      call("threads.patch", obj({{"id", codec::Value(uint64_t{1})}, {"model", codec::Value(a.model)}}))));
  turn = enqueue(1, "please say hello");
  ASSERT_TRUE(ended_turn(turn)) << trace();
  EXPECT_NE(server->requests().find(a.model), std::string::npos) << trace();
  EXPECT_EQ(read([](const HubState& s) { return hub_state_thread(s, 1)->model; }), std::optional<std::string>(a.model));

  // A prompt sent into the running turn joins it where the session can
  // steer, else it waits for the turn's end. Stopped while the model is
  // still answering, the turn ends interrupted.
  turn = enqueue(1, "take your time");
  // The hub's loop runs while the model is asked.
  ASSERT_TRUE(run_until([&](const HubState&) { return server->requests().find("take your time") != std::string::npos; },
                        std::chrono::seconds(240)))
      << trace();
  const std::string joining = enqueue(1, "please say hello once more");
  ASSERT_TRUE(std::holds_alternative<codec::Value>(
      call("threads.dispatch", obj({{"id", codec::Value(uint64_t{1})}, {"steer", codec::Value(true)}}))));
  if (a.steers) {
    ASSERT_TRUE(run_until([](const HubState& s) {
      return !hub_run_get(s, 1, &ThreadRun::pending) && has_item(s, 1, "User please say hello once more");
    }, std::chrono::seconds(240))) << trace();
    EXPECT_TRUE(read([](const HubState& s) { return s.running.count(1) > 0; }));
  } else {
    // The model may be asked before the hub has seen the running turn start;
    // until then the running prompt is still first in the queue.
    EXPECT_TRUE(run_until([&](const HubState& s) {
      return hub_run_get(s, 1, &ThreadRun::pending) && hub_run_find(s, 1)->pending.value().front().turn_id == joining &&
             std::holds_alternative<PromptState::Waiting>(hub_run_find(s, 1)->pending.value().front().state.state);
    }, std::chrono::seconds(240))) << trace();
  }
  ASSERT_TRUE(std::holds_alternative<codec::Value>(call("threads.stop", obj({{"id", codec::Value(uint64_t{1})}}))));
  // Without steering, the waiting prompt runs as the next turn.
  ASSERT_TRUE(ended_turn(a.steers ? turn : joining)) << trace();
  EXPECT_TRUE(read([](const HubState& s) { return has_item(s, 1, "Error Interrupted"); })) << trace();
  read([&](const HubState& s) {
    bool own_turn = false;
    for (const auto& e : hub_run_find(s, 1)->ended.value()) own_turn |= e.turn_id == joining;
    EXPECT_EQ(own_turn, !a.steers);
    return 0;
  });
}

TEST_P(ThreadRunsOnAgents, ABotsSessionGetsTheTasksServerUnderTheBotsName) {
  const AgentCase& a = GetParam();
  if (std::string_view(a.bin) == "gemini") GTEST_SKIP() << "the tasks server goes on the command line of Claude Code and Codex";
  Policy policy = automation_policy_load();
  policy.browser_use_enabled = true;
  std::filesystem::create_directories(automation_policy_path().parent_path());
  auto saved = automation_policy_save(policy);
  ASSERT_TRUE(saved.ok()) << saved.error().full();
  // The daemon's stored configuration names the test agent too, as the
  // agent settings would: the hub reads its protocol from there.
  auto config = zorbel::zorbel_load_config();
  ASSERT_TRUE(config.ok()) << config.error().full();
  zorbel::CustomAgent listed;
  listed.id = a.id;
  listed.command = mirvane::testing::test_agent_bin(a.bin).string();
  listed.protocol = a.protocol;
  config->custom_agents.push_back(listed);
  ASSERT_TRUE(zorbel::zorbel_config_serialize(*config).ok());
  StoredState store;
  Bot bot;
  bot.id = "bot_ada";
  bot.name = "Ada";
  bot.agent = a.id;
  store.bots.push_back(bot);
  Thread t = plain_thread(1, a.id, "ask");
  t.bot = bot.id;
  start({t}, std::move(store));
  ASSERT_TRUE(ended_turn(enqueue(1, "please say hello"))) << trace();
  // The daemon's record of the session holds its launch arguments: the
  // tasks server with its options.
  std::string launched;
  const std::filesystem::path daemon_home(platform::env("ZORBEL_HOME").value_or(""));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(daemon_home))
    if (entry.is_regular_file() && entry.path().filename() == "sessions.json")
      if (auto text = base::read_file(entry.path()); text.ok() && text->find("--tasks-only") != std::string::npos)
        launched += *text;
  ASSERT_FALSE(launched.empty());
  EXPECT_NE(launched.find("Ada"), std::string::npos) << launched;
  // Browser tools reach Claude Code through the tasks server; Codex has none.
  EXPECT_EQ(launched.find("--with-browser") != std::string::npos, std::string_view(a.bin) == "claude") << launched;
}

void PrintTo(const AgentCase& a, std::ostream* os) { *os << a.id; }

INSTANTIATE_TEST_SUITE_P(Agents, ThreadRunsOnAgents, ::testing::ValuesIn(kAgents),
                         [](const ::testing::TestParamInfo<AgentCase>& info) {
                           std::string name = info.param.bin;
                           name[0] = static_cast<char>(name[0] - 'a' + 'A');
                           return name;
                         });

}  // namespace
}  // namespace mirvane::core
