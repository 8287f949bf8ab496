// The Codex backend against the real `codex app-server`, with the scripted
// model server playing the model.
#include "zorbel/agents/codex/codex.h"
#include "zorbel/agents/codex/plugins.h"

#include "backend_events.h"
#include "eventually.h"
#include "platform/process_info.h"
#include "base/files.h"
#include "offline_agents.h"
#include "zorbel/agents/offline_setup_testing.h"
#include "platform/process_tree.h"
#include "backend_start.h"
#include "run_async.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <thread>

#include <signal.h>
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

const char* kScript = R"js({
  "default_text": "The script has no more turns.",
  "side_text": "Scripted session",
  "turns": [
    {"match": "say hello", "repeat": true, "steps": [{"thinking": "The user greets me."}, {"text": "Hello from the scripted model!"}]},
    {"match": "run the command", "steps": [
      {"text": "Running it."}, {"shell": "echo selftest-$((6*7))"}, {"text": "The command printed selftest-42."}]},
    {"match": "take your time", "steps": [{"text": "Starting.", "delay_ms": 20000}]},
    {"match": "wait a long while", "steps": [
      {"shell": "sleep 61487; echo finished"}, {"text": "Done waiting."}]}
  ]})js";

// The processes running `sleep 61487` in `cwd` (zombies aside): the folder
// keeps apart the commands of other runs of this test on the same machine.
std::vector<pid_t> long_sleeps(const std::filesystem::path& cwd) {
  std::vector<pid_t> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    auto name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t pid = std::stoi(name);
    // A process that ends while it is read shows no arguments.
    if (mirvane::platform::process_arguments(pid) != std::vector<std::string>{"sleep", "61487"} ||
        mirvane::testing::process_gone(pid))
      continue;
    std::error_code ec;
    auto where = std::filesystem::read_symlink(entry.path() / "cwd", ec);
    if (!ec && std::filesystem::equivalent(where, cwd, ec)) out.push_back(pid);
  }
  return out;
}

class CodexAppServer : public mirvane::testing::OfflineAgentTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start_offline("codex", kScript));
    ASSERT_NO_FATAL_FAILURE(write_codex_config());
  }

  AgentSetup setup() {
    AgentSetup s = offline_agent_setup("codex", ProtocolKind::codex, work, codex_env());
    s.access = AccessLevel::ask;  // untrusted: commands need approval
    s.backend_generation = 1;
    return s;
  }
};

TEST_F(CodexAppServer, HandshakeTurnApprovalInterruptAndResume) {
  mirvane::testing::CollectedEvents ev;
  auto started = run_async(start_session_as<Backend>(setup(), ev.attach()), 90s);
  ASSERT_TRUE(started.ok()) << started.error().full();
  auto b = std::move(*started);
  ASSERT_FALSE(b->thread_id.empty());
  auto* id = ev.wait<backend::NativeId>();
  ASSERT_TRUE(id);
  EXPECT_EQ(id->id, b->thread_id);
  std::string thread = b->thread_id;

  ASSERT_TRUE(run_async(start_turn(*b, "please say hello")).ok());
  auto* done = ev.wait<backend::TurnDone>();
  ASSERT_TRUE(done) << b->stderr_lines->joined();
  EXPECT_EQ(done->outcome, TurnOutcome::completed) << done->error.value_or("");
  EXPECT_NE(ev.text().find("Hello from the scripted model!"), std::string::npos) << ev.text();
  EXPECT_EQ(done->text, "Hello from the scripted model!");

  ev.seen.clear();
  ASSERT_TRUE(run_async(start_turn(*b, "run the command")).ok());
  auto* ask = ev.wait<backend::PermissionAsk>();
  ASSERT_TRUE(ask) << b->stderr_lines->joined();
  EXPECT_EQ(ask->tool, "shell");
  ASSERT_TRUE(run_async(answer_permission(*b, ask->request_id, PermissionDecision::allow)).ok());
  done = ev.wait<backend::TurnDone>();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->outcome, TurnOutcome::completed) << done->error.value_or("");
  bool ran = false;
  for (const auto& e : ev.of_kind("tool_end"))
    ran |= json_at(e, "ok") == true && json_at(e, "output").as_string().find("selftest-42") != std::string::npos;
  EXPECT_TRUE(ran);

  ev.seen.clear();
  EXPECT_EQ(run_async(cancel_turn(*b)).error().message(), "no active turn");
  ASSERT_TRUE(run_async(start_turn(*b, "take your time")).ok());
  ASSERT_TRUE(mirvane::testing::eventually([&] {
    std::lock_guard lock(b->state->mu);
    return b->state->turn_id.has_value();
  }));
  ASSERT_TRUE(server->wait_for_request("take your time"));
  ASSERT_TRUE(run_async(cancel_turn(*b)).ok());
  done = ev.wait<backend::TurnDone>(30s);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->outcome, TurnOutcome::aborted);

  shutdown_backend(std::move(b));
  ASSERT_TRUE(ev.wait<backend::Exited>(30s));

  // A new app server resumes the thread.
  mirvane::testing::CollectedEvents again;
  auto s = setup();
  s.native_id = thread;
  auto resumed = run_async(start_session_as<Backend>(s, again.attach()), 90s);
  ASSERT_TRUE(resumed.ok()) << resumed.error().full();
  EXPECT_EQ((*resumed)->thread_id, thread);
  ASSERT_TRUE(run_async(start_turn(**resumed, "say hello once more")).ok());
  done = again.wait<backend::TurnDone>();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->outcome, TurnOutcome::completed);
  shutdown_backend(std::move(*resumed));
}

// Codex accepts the thread parameters of every access mode (the granular
// approval policy of "full" among them) with effort, model and
// instructions, and an ephemeral thread; the info event names the model.
TEST_F(CodexAppServer, EveryAccessModeOpensAThread) {
  for (const char* access : {"full", "edit", "read_only", "ask"}) {
    mirvane::testing::CollectedEvents ev;
    auto s = setup();
    s.access = stored_access_level(access);
    s.effort = "high";
    s.model = "gpt-5.5";
    s.instructions = "Answer briefly.";
    s.ephemeral = std::string(access) == "full";
    auto started = run_async(start_session_as<Backend>(s, ev.attach()), 90s);
    ASSERT_TRUE(started.ok()) << access << ": " << started.error().full();
    auto b = std::move(*started);
    ASSERT_TRUE(ev.wait<backend::Agent>(90s));
    auto infos = ev.of_kind("info");
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(json_at(infos[0], "model"), "gpt-5.5");
    ASSERT_TRUE(run_async(start_turn(*b, "say hello")).ok());
    auto* done = ev.wait<backend::TurnDone>();
    ASSERT_TRUE(done) << access;
    EXPECT_EQ(done->outcome, TurnOutcome::completed) << access << ": " << done->error.value_or("");
    shutdown_backend(std::move(b));
  }
}

// Codex runs a command's shell in a session of its own; stopping the agent
// must end the command all the same, not leave it running under init.
TEST_F(CodexAppServer, ShutdownEndsACommandInASessionOfItsOwn) {
  mirvane::testing::CollectedEvents ev;
  auto s = setup();
  s.access = AccessLevel::full;
  auto started = run_async(start_session_as<Backend>(s, ev.attach()), 90s);
  ASSERT_TRUE(started.ok()) << started.error().full();
  auto b = std::move(*started);
  pid_t agent = *b->child->pid();
  ASSERT_TRUE(run_async(start_turn(*b, "wait a long while")).ok());
  std::vector<pid_t> sleeping;
  ASSERT_TRUE(mirvane::testing::eventually([&] {
    sleeping = long_sleeps(work);
    return !sleeping.empty();
  }, 90s)) << b->stderr_lines->joined();
  // Under the agent, even where a helper in between has gone (the walk is
  // repeated: a process whose parent ends just then is adopted a moment
  // later).
  EXPECT_TRUE(mirvane::testing::eventually([&] {
    auto tree = mirvane::platform::process_descendants(agent);
    return std::all_of(sleeping.begin(), sleeping.end(), [&](pid_t pid) {
      return std::find(tree.begin(), tree.end(), pid) != tree.end() ||
             mirvane::testing::process_gone(pid);
    });
  })) << "not under the agent";

  shutdown_backend(std::move(b));
  EXPECT_TRUE(mirvane::testing::eventually([&] { return long_sleeps(work).empty(); }));
  for (pid_t pid : long_sleeps(work)) ::kill(pid, SIGKILL);  // leave nothing behind either way
}

// The features the real `codex features list` reports on, kept only where a
// plugin backs them: a cached, enabled chrome plugin backs "browser";
// nothing backs "computer_use"; "image_generation" needs no plugin.
TEST_F(CodexAppServer, ReportedFeaturesFromTheRealFeatureList) {
  auto codex_home = home / ".codex";
  std::string config = *mirvane::base::read_file(codex_home / "config.toml");
  ASSERT_TRUE(mirvane::base::write_file_atomic(
                  codex_home / "config.toml",
                  config + "\n[plugins.\"chrome@openai-curated\"]\nenabled = true # on\n")
                  .ok());
  std::filesystem::create_directories(codex_home / "plugins/cache/openai-curated/chrome");
  std::map<std::string, std::optional<std::string>> env;
  for (const auto& [k, v] : setup().env) env[k] = v;
  auto features = run_async(codex_reported_features(mirvane::testing::test_agent_bin("codex"),
                                                    codex_home, env));
  EXPECT_EQ(features, (std::vector<std::string>{"browser", "image_generation"}));
  // A program that fails reports nothing.
  EXPECT_TRUE(run_async(codex_reported_features("/bin/false", codex_home)).empty());
}

}  // namespace
}  // namespace zorbel::codex
