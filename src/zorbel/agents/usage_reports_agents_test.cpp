// The usage reports of real agent CLIs, as the backends hand them on with a
// turn's end (TurnDone.usage): Claude Code's result message, Codex's token
// counts, the Gemini CLI over ACP and Pi's JSON mode, each running turns
// against the scripted model server.
//
// The thread records read these reports (core/model/threads/turn_usage); their
// tests use the reports captured here, kept in tests/fixtures/usage/. This
// test checks that each CLI still reports in the captured shape (the same
// members with values of the same kinds; the numbers may differ). To capture
// them anew (after a CLI version changes in scripts/install-deps), run
//   MIRVANE_CAPTURE_USAGE=1 zorbel_agent_tests --gtest_filter='UsageReports*'
// which rewrites the files.
#include "zorbel/agents/acp/acp.h"
#include "zorbel/agents/claude/claude.h"
#include "zorbel/agents/codex/codex.h"
#include "zorbel/agents/oneshot/oneshot.h"

#include "backend_events.h"
#include "json_text.h"
#include "backend_start.h"
#include "base/files.h"
#include "offline_agents.h"
#include "zorbel/agents/offline_setup_testing.h"
#include "run_async.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <set>

namespace zorbel {
namespace {

using namespace std::chrono_literals;
using mirvane::testing::run_async;
using mirvane::testing::text_of;
using mirvane::testing::start_session_as;
using Events = mirvane::testing::CollectedEvents;

const char* kScript = R"js({
  "default_text": "The script has no more turns.",
  "side_text": "Scripted session",
  "turns": [
    {"match": "say hello", "steps": [{"text": "Hello from the scripted model!"}]},
    {"match": "say more", "steps": [{"text": "A longer answer, the second of this session."}]}
  ]})js";

std::filesystem::path fixture(const std::string& name) {
  return std::filesystem::path(MIRVANE_SOURCE_DIR) / "tests/fixtures/usage" / name;
}

// Every member path with the kind of its value: "usage.input_tokens:number".
// Arrays contribute their elements' paths under "[]".
void shape_of(const Value& v, const std::string& path, std::set<std::string>& out) {
  if (v.is_object()) {
    out.insert(path + ":object");
    for (const auto& m : v.as_object())
      shape_of(m.value, path.empty() ? m.key : path + "." + m.key, out);
  } else if (v.is_array()) {
    out.insert(path + ":array");
    for (const auto& e : v.as_array()) shape_of(e, path + "[]", out);
  } else {
    out.insert(path + ":" + (v.is_number() ? "number" : v.is_string() ? "string" : v.is_bool() ? "boolean" : "null"));
  }
}

std::set<std::string> shape(const Value& v) {
  std::set<std::string> out;
  shape_of(v, "", out);
  return out;
}

// Compares the live reports with the captured file, or rewrites the file
// when capturing.
void check_against_fixture(const std::string& name, const Value& reports) {
  auto file = fixture(name);
  if (std::getenv("MIRVANE_CAPTURE_USAGE")) {
    ASSERT_TRUE(mirvane::base::write_file_atomic(
        file, codec::to_json(reports, codec::Style::indented).value() + "\n").ok());
    return;
  }
  auto text = mirvane::base::read_file(file);
  ASSERT_TRUE(text.ok()) << file;
  auto stored = agent_json_parse(*text);
  ASSERT_TRUE(stored.has_value()) << file;
  EXPECT_EQ(shape(reports), shape(*stored))
      << name << " now reports:\n" << text_of(reports);


}

class UsageReports : public mirvane::testing::OfflineAgentTest {};

Value usage_of(const backend::TurnDone* done) {
  EXPECT_TRUE(done);
  if (!done) return Value();
  EXPECT_EQ(done->outcome, TurnOutcome::completed) << done->error.value_or("");
  return done->usage.value_or(Value());
}

TEST_F(UsageReports, ClaudeCode) {
  ASSERT_NO_FATAL_FAILURE(start_offline("claude", kScript));
  AgentSetup s = offline_agent_setup("claude", ProtocolKind::claude, work, claude_env());
  Events ev;
  auto started = run_async(start_session_as<claude::Backend>(s, ev.attach()), 120s);
  ASSERT_TRUE(started.ok()) << started.error().full();
  Value reports = Value::array();
  for (const char* prompt : {"please say hello", "now say more"}) {
    ev.seen.clear();
    ASSERT_TRUE(run_async(claude::send_prompt(**started, prompt)).ok());
    reports.push_back(usage_of(ev.wait<backend::TurnDone>()));
  }
  claude::shutdown_backend(std::move(*started));
  check_against_fixture("claude-code.json", reports);
}

TEST_F(UsageReports, Codex) {
  ASSERT_NO_FATAL_FAILURE(start_offline("codex", kScript));
  ASSERT_NO_FATAL_FAILURE(write_codex_config());
  AgentSetup s = offline_agent_setup("codex", ProtocolKind::codex, work, codex_env());
  Events ev;
  auto started = run_async(start_session_as<codex::Backend>(s, ev.attach()), 120s);
  ASSERT_TRUE(started.ok()) << started.error().full();
  Value reports = Value::array();
  for (const char* prompt : {"please say hello", "now say more"}) {
    ev.seen.clear();
    ASSERT_TRUE(run_async(codex::start_turn(**started, prompt)).ok());
    reports.push_back(usage_of(ev.wait<backend::TurnDone>()));
  }
  codex::shutdown_backend(std::move(*started));
  check_against_fixture("codex.json", reports);
}

TEST_F(UsageReports, GeminiOverAcp) {
  ASSERT_NO_FATAL_FAILURE(start_offline("gemini", kScript));
  ASSERT_NO_FATAL_FAILURE(write_gemini_settings());
  AgentSetup s = offline_agent_setup("gemini", ProtocolKind::acp, work, gemini_env());
  s.args = {"--acp"};
  Events ev;
  auto started = run_async(start_session_as<acp::Backend>(s, ev.attach()), 120s);
  ASSERT_TRUE(started.ok()) << started.error().full();
  auto& b = **started;
  Value reports = Value::array();
  for (const char* prompt : {"please say hello", "now say more"}) {
    ev.seen.clear();
    mirvane::testing::start_async(
        acp::prompt_turn(acp::begin_prompt(b, prompt), b.peer, b.state, b.events, b.generation));
    reports.push_back(usage_of(ev.wait<backend::TurnDone>()));
  }
  acp::shutdown_backend(std::move(*started));
  check_against_fixture("gemini-acp.json", reports);
}

TEST_F(UsageReports, Pi) {
  ASSERT_NO_FATAL_FAILURE(start_offline("pi", kScript));
  ASSERT_NO_FATAL_FAILURE(write_pi_models(Value(codec::Array{Value(codec::Object{{"id", "fake-model"}})})));
  AgentSetup s = offline_agent_setup("pi", ProtocolKind::pi, work, home_env());
  s.model = "mock/fake-model";
  Events ev;
  auto made = run_async(oneshot::start_backend(s, ev.attach()));
  ASSERT_TRUE(made.ok()) << made.error().full();
  Value reports = Value::array();
  for (const char* prompt : {"please say hello", "now say more"}) {
    ev.seen.clear();
    ASSERT_TRUE(run_async(oneshot::start_turn(**made, prompt)).ok());
    reports.push_back(usage_of(ev.wait<backend::TurnDone>()));
  }
  oneshot::shutdown_backend(std::move(*made));
  check_against_fixture("pi.json", reports);
}

}  // namespace
}  // namespace zorbel
