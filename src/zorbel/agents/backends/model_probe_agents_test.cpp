// Model probes against the real agent executables, offline: the model
// server stands in for the vendors' APIs.
#include "zorbel/agents/backends/model_probe.h"
#include "zorbel/agents/backends/rpc_model_probe.h"

#include "base/files.h"
#include "offline_agents.h"
#include "run_async.h"

#include <gtest/gtest.h>
#include "json_text.h"

namespace zorbel {
namespace {
using mirvane::testing::json_at;
using mirvane::testing::json_has;
using mirvane::testing::json_int;
using mirvane::testing::json_string_or;
using mirvane::testing::json_strings;
using mirvane::testing::text_of;

using namespace std::chrono_literals;
using mirvane::testing::run_async;
namespace fs = std::filesystem;

// A fatal failure in SetUp makes GoogleTest skip the test body, so no agent is run without the
// offline server.
struct Probes : mirvane::testing::OfflineAgentTest {
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(start_offline(nullptr, "[]")); }
};

TEST_F(Probes, GeminiOverAcp) {
  ASSERT_NO_FATAL_FAILURE(write_gemini_settings());
  AgentSetup def = agent_setup_new("gemini", ProtocolKind::acp);
  // probe_acp_models uses these as the agent's arguments, so the switch into ACP mode has to be
  // given here.
  def.args = {"--acp"};
  def.env = gemini_env();
  auto models = run_async(probe_acp_models(mirvane::testing::test_agent_bin("gemini"), def));
  ASSERT_TRUE(models.ok()) << models.error().full();
  // Fatal, because the checks below index the first element.
  ASSERT_FALSE(models->empty());
  EXPECT_TRUE(json_at((*models)[0], "id").is_string());
  EXPECT_TRUE(json_has((*models)[0], "description"));
}

// The agents.models answer for Gemini CLI set up as a custom agent.
TEST_F(Probes, SpawnAgentThroughTheCatalogue) {
  ASSERT_NO_FATAL_FAILURE(write_gemini_settings());
  CustomAgent gemini;
  // An id of its own makes the lookup go through custom_agents. The protocol is left at its
  // default.
  gemini.id = "my-gemini";
  gemini.command = mirvane::testing::test_agent_bin("gemini").string();
  gemini.args = {"--acp"};
  // spawn_agent builds the setup from the catalogue entry, so the environment has to travel in the
  // custom agent rather than in an AgentSetup.
  for (auto& [k, v] : gemini_env()) gemini.env[k] = v;
  Config config;
  config.custom_agents = {gemini};
  auto reply = run_async(spawn_agent(config, "my-gemini"));
  ASSERT_TRUE(reply.ok()) << reply.error().full();
  EXPECT_EQ(json_at((*reply), "agent"), "my-gemini");
  ASSERT_TRUE(json_at((*reply), "models").is_array());
  ASSERT_FALSE(json_at((*reply), "models").as_array().empty());

  EXPECT_TRUE(json_at(json_at(json_at((*reply), "models"), 0), "id").is_string());
}

TEST_F(Probes, CodexModelList) {
  ASSERT_NO_FATAL_FAILURE(write_codex_config());
  AgentSetup def = agent_setup_new("codex", ProtocolKind::codex);
  // The environment is the one part of def that probe_codex_models uses.
  def.env = codex_env();
  auto models = run_async(probe_codex_models(mirvane::testing::test_agent_bin("codex"), def));
  ASSERT_TRUE(models.ok()) << models.error().full();
  ASSERT_FALSE(models->empty());
  bool any_default = false;
  for (const auto& m : *models) {
    EXPECT_TRUE(json_at(m, "id").is_string());
    // A model without the flag has null here, which does not equal true, so at least one record
    // must carry a real default mark.
    any_default |= json_at(m, "default") == true;
  }
  EXPECT_TRUE(any_default);
}

TEST_F(Probes, ClaudeInitializeModels) {
  AgentSetup def = agent_setup_new("claude", ProtocolKind::claude);
  def.env = claude_env();
  auto models = run_async(probe_claude_models(mirvane::testing::test_agent_bin("claude"), def));
  // This alone would also hold for the fallback list; the "efforts" check at the end tells the two
  // apart, since fallback records have just an id and a name.
  ASSERT_FALSE(models.empty());
  EXPECT_TRUE(json_at(models[0], "id").is_string());
  EXPECT_TRUE(json_at(models[0], "name").is_string());
  // Claude Code's own answer, not the list used when it gives none.
  EXPECT_TRUE(json_has(models[0], "efforts")) << json_compact(Value(models));
}

// Pi in its RPC mode names the models of its providers and the current one.
TEST_F(Probes, PiRpcModels) {
  ASSERT_NO_FATAL_FAILURE(
      write_pi_models(Value(codec::Array{Value(codec::Object{{"id", "fake-model"}}), Value(codec::Object{{"id", "fake-model-2"}})})));
  // The default is the second model in the file, so its move to the front of the RPC list is
  // visible in the expected text.
  ASSERT_TRUE(mirvane::base::write_file_atomic(home / ".pi/agent/settings.json",
      R"({"defaultProvider":"mock","defaultModel":"fake-model-2"})").ok());
  AgentSetup def = agent_setup_new("pi", ProtocolKind::pi);
  def.env = home_env();
  auto list = run_async(probe_rpc_models(mirvane::testing::test_agent_bin("pi"), def));
  // The current model (from get_state) first, marked as the default.
  EXPECT_EQ(json_compact(Value(list)),
            R"([{"id":"mock/fake-model-2","name":"fake-model-2","description":"mock","default":true},)"
            R"({"id":"mock/fake-model","name":"fake-model","description":"mock"}])");
  // Its --list-models table gives the same models.
  auto table = run_async(probe_list_models_flag(mirvane::testing::test_agent_bin("pi"), def));
  // The table keeps the order of the file and marks no default, unlike the RPC answer, because it
  // does not tell which model is current.
  EXPECT_EQ(json_compact(Value(table)),
            R"([{"id":"mock/fake-model","name":"fake-model","description":"mock"},)"
            R"({"id":"mock/fake-model-2","name":"fake-model-2","description":"mock"}])");
}

// Checks the record builders alone, without any process: absent fields must show up as null, not
// be left out.
TEST(ModelRecords, Shapes) {
  EXPECT_EQ(json_compact(*claude_model_record(Value(codec::Object{{"value", "opus"}}))),
            R"({"id":"opus","name":"opus","description":null,"efforts":null})");
  // A number is no usable id, so there is no record at all.
  EXPECT_FALSE(claude_model_record(Value(codec::Object{{"value", 3}})));
  // The entry has no "model", so "id" is used, and its efforts mix the object form with a bare
  // string.
  EXPECT_EQ(json_compact(codex_model_record(*agent_json_parse(
                R"({"id":"x","displayName":"X","supportedReasoningEfforts":[{"reasoningEffort":"low"},"high"]})"))),
            R"({"id":"x","name":"X","description":null,"default":null,"efforts":["low","high"],"default_effort":null})");
}

}  // namespace
}  // namespace zorbel
