// Model probes against the real agent executables, offline: the model
// server stands in for the vendors' APIs.
#include "zorbel/agents/model_probe.h"
#include "zorbel/agents/rpc_model_probe.h"

#include "base/files.h"
#include "model_server.h"
#include "run_async.h"
#include "temp_home.h"
#include "test_agents.h"

#include <gtest/gtest.h>

namespace zorbel {
namespace {

using namespace std::chrono_literals;
using mirvane::testing::run_async;
namespace fs = std::filesystem;

// Starts real agent executables, asks them for their models and checks the records that come back.
// The fixture gives each test a fresh temporary root with a home directory and a running model
// server, so no test sees the user's own settings. A test writes the agent's settings into that
// home, extends base_env() with the agent's own variables, then runs a probe to its end with
// run_async. SetUp must have run before base_env(), which needs both the home path and the
// server's address. ModelRecords stands apart: it converts fixed JSON without starting a process.
struct Probes : ::testing::Test {
  // Declared before the server, so it is destroyed after it: the directory holding script.json
  // outlives the server that was given its path.
  mirvane::testing::TempDir root;
  std::unique_ptr<mirvane::testing::ModelServer> server;
  fs::path home;
  void SetUp() override {
    ::setenv("ZORBEL_HOME", (root.path() / "zorbel").c_str(), 1);
    // An empty script is enough, since these tests only ask for models. A failed assertion here
    // also skips the test body, so server is never used while null.
    ASSERT_TRUE(mirvane::base::write_file_atomic(root.path() / "script.json", "[]").ok());
    server = std::make_unique<mirvane::testing::ModelServer>(root.path() / "script.json");
    home = root.path() / "home";
    fs::create_directories(home / "tmp");
    fs::create_directories(home / ".gemini");
    fs::create_directories(home / ".codex");
  }
  // The variable belongs to the whole process, so it is removed before a later test can inherit
  // this test's path.
  void TearDown() override { ::unsetenv("ZORBEL_HOME"); }
  // Returns a new list on each call, so a test can append to its copy freely. HOME and the XDG
  // directories all lie under the test's home, and npm lookups go to the model server.
  std::vector<std::pair<std::string, std::string>> base_env() {
    const std::string h = home.string();
    return {{"HOME", h}, {"XDG_CONFIG_HOME", h + "/.config"}, {"XDG_DATA_HOME", h + "/.local/share"},
            {"XDG_CACHE_HOME", h + "/.cache"}, {"XDG_STATE_HOME", h + "/.local/state"},
            {"TMPDIR", h + "/tmp"}, {"NPM_CONFIG_REGISTRY", server->url() + "/npm/"}};
  }
};

TEST_F(Probes, GeminiOverAcp) {
  // The settings must be in place before the probe starts the CLI, which finds them through
  // GEMINI_CLI_HOME below.
  ASSERT_TRUE(mirvane::base::write_file_atomic(home / ".gemini/settings.json",
      R"({"security":{"auth":{"selectedType":"gemini-api-key"},"folderTrust":{"enabled":false}},
          "privacy":{"usageStatisticsEnabled":false},"telemetry":{"enabled":false},
          "general":{"enableAutoUpdate":false,"enableAutoUpdateNotification":false},
          "model":{"name":"gemini-2.5-flash"}})").ok());
  AgentSetup def = agent_setup_new("gemini", ProtocolKind::acp);
  def.args = {"--acp"};
  def.env = base_env();
  def.env.insert(def.env.end(), {{"GEMINI_CLI_HOME", home.string()}, {"GEMINI_API_KEY", "dummy"},
                                 {"GOOGLE_GEMINI_BASE_URL", server->url()},
                                 {"GEMINI_CLI_TRUST_WORKSPACE", "true"}});
  auto models = run_async(probe_acp_models(mirvane::testing::test_agent_bin("gemini"), def));
  // Fatal, because the lines below dereference the result and index its first element.
  ASSERT_TRUE(models.ok()) << models.error().full();
  ASSERT_FALSE(models->empty());
  EXPECT_TRUE((*models)[0]["id"].is_string());
  // Checks only that the key is present; a null description passes too.
  EXPECT_TRUE((*models)[0].contains("description"));
}

// The agents.models answer for Gemini CLI set up as a custom agent.
TEST_F(Probes, SpawnAgentThroughTheCatalogue) {
  ASSERT_TRUE(mirvane::base::write_file_atomic(home / ".gemini/settings.json",
      R"({"security":{"auth":{"selectedType":"gemini-api-key"},"folderTrust":{"enabled":false}},
          "privacy":{"usageStatisticsEnabled":false},"telemetry":{"enabled":false},
          "general":{"enableAutoUpdate":false,"enableAutoUpdateNotification":false}})").ok());
  CustomAgent gemini;
  gemini.id = "my-gemini";
  gemini.command = mirvane::testing::test_agent_bin("gemini").string();
  gemini.args = {"--acp"};
  // Here the environment is keyed by name, so the assignments after this loop would replace a base
  // entry of the same name rather than add a second one.
  for (auto& [k, v] : base_env()) gemini.env[k] = v;
  gemini.env["GEMINI_CLI_HOME"] = home.string();
  gemini.env["GEMINI_API_KEY"] = "dummy";
  gemini.env["GOOGLE_GEMINI_BASE_URL"] = server->url();
  Config config;
  config.custom_agents = {gemini};
  // The agent is looked up by its id in the configuration, so this string must equal gemini.id.
  auto reply = run_async(spawn_agent(config, "my-gemini"));
  ASSERT_TRUE(reply.ok()) << reply.error().full();
  EXPECT_EQ((*reply)["agent"], "my-gemini");
  ASSERT_TRUE((*reply)["models"].is_array());
  ASSERT_FALSE((*reply)["models"].empty());
  EXPECT_TRUE((*reply)["models"][0]["id"].is_string());
}

TEST_F(Probes, CodexModelList) {
  // Built at run time because the server's address is only known then. The env_key entry names the
  // variable that must hold the key, so it has to match the one added to def.env below.
  ASSERT_TRUE(mirvane::base::write_file_atomic(home / ".codex/config.toml",
      "model = \"gpt-5.5\"\nmodel_provider = \"model-server\"\ncheck_for_update_on_startup = false\n"
      "[model_providers.model-server]\nname = \"model-server\"\nbase_url = \"" + server->url() + "/v1\"\n"
      "wire_api = \"responses\"\nenv_key = \"MODEL_SERVER_API_KEY\"\nsupports_websockets = false\n"
      "[analytics]\nenabled = false\n[features]\nplugins = false\n").ok());
  AgentSetup def = agent_setup_new("codex", ProtocolKind::codex);
  def.env = base_env();
  def.env.insert(def.env.end(), {{"CODEX_HOME", (home / ".codex").string()}, {"MODEL_SERVER_API_KEY", "dummy"}});
  auto models = run_async(probe_codex_models(mirvane::testing::test_agent_bin("codex"), def));
  ASSERT_TRUE(models.ok()) << models.error().full();
  ASSERT_FALSE(models->empty());
  bool any_default = false;
  for (const auto& m : *models) {
    EXPECT_TRUE(m["id"].is_string());
    // A record without a default flag holds null here, which compares unequal to true, so it
    // leaves the result unchanged.
    any_default |= m["default"] == true;
  }
  EXPECT_TRUE(any_default);
}

TEST_F(Probes, ClaudeInitializeModels) {
  AgentSetup def = agent_setup_new("claude", ProtocolKind::claude);
  def.env = base_env();
  def.env.insert(def.env.end(), {{"ANTHROPIC_BASE_URL", server->url()}, {"ANTHROPIC_API_KEY", "dummy"},
                                 {"CLAUDE_CONFIG_DIR", (home / ".claude").string()},
                                 {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
                                 {"DISABLE_AUTOUPDATER", "1"}});
  auto models = run_async(probe_claude_models(mirvane::testing::test_agent_bin("claude"), def));
  // This probe returns a plain vector, not a Result, so a failure can only show as an empty list.
  ASSERT_FALSE(models.empty());
  EXPECT_TRUE(models[0]["id"].is_string());
  EXPECT_TRUE(models[0]["name"].is_string());
  // Claude Code's own answer, not the list used when it gives none.
  EXPECT_TRUE(models[0].contains("efforts")) << json_compact(Json(models));
}

// Pi in its RPC mode names the models of its providers and the current one.
TEST_F(Probes, PiRpcModels) {
  fs::create_directories(home / ".pi/agent");
  // Two models, with the second made the default in settings.json below, so that moving the
  // current model to the front visibly changes the order.
  Json model_list = Json::array({Json{{"id", "fake-model"}}, Json{{"id", "fake-model-2"}}});
  Json models{{"providers",
               {{"mock",
                 {{"baseUrl", server->url() + "/v1"}, {"api", "openai-completions"},
                  {"apiKey", "dummy"}, {"models", model_list}}}}}};
  ASSERT_TRUE(mirvane::base::write_file_atomic(home / ".pi/agent/models.json", models.dump()).ok());
  ASSERT_TRUE(mirvane::base::write_file_atomic(home / ".pi/agent/settings.json",
      R"({"defaultProvider":"mock","defaultModel":"fake-model-2"})").ok());
  AgentSetup def = agent_setup_new("pi", ProtocolKind::pi);
  def.env = base_env();
  auto list = run_async(probe_rpc_models(mirvane::testing::test_agent_bin("pi"), def));
  // The current model (from get_state) first, marked as the default.
  EXPECT_EQ(json_compact(Json(list)),
            R"([{"id":"mock/fake-model-2","name":"fake-model-2","description":"mock","default":true},)"
            R"({"id":"mock/fake-model","name":"fake-model","description":"mock"}])");
  // Its --list-models table gives the same models.
  auto table = run_async(probe_list_models_flag(mirvane::testing::test_agent_bin("pi"), def));
  // Unlike the RPC answer, the table keeps fake-model first and its records carry no default
  // member. Both build the id as provider, slash, model.
  EXPECT_EQ(json_compact(Json(table)),
            R"([{"id":"mock/fake-model","name":"fake-model","description":"mock"},)"
            R"({"id":"mock/fake-model-2","name":"fake-model-2","description":"mock"}])");
}

TEST(ModelRecords, Shapes) {
  // With only a value given, "opus" serves as both id and name, and the absent fields become
  // explicit nulls.
  EXPECT_EQ(json_compact(*claude_model_record(Json{{"value", "opus"}})),
            R"({"id":"opus","name":"opus","description":null,"efforts":null})");
  // A value that is not a string yields no record at all.
  EXPECT_FALSE(claude_model_record(Json{{"value", 3}}));
  // Efforts may be objects or plain strings, even mixed: {"reasoningEffort":"low"} and "high"
  // become ["low","high"].
  EXPECT_EQ(json_compact(codex_model_record(*agent_json_parse(
                R"({"id":"x","displayName":"X","supportedReasoningEfforts":[{"reasoningEffort":"low"},"high"]})"))),
            R"({"id":"x","name":"X","description":null,"default":null,"efforts":["low","high"],"default_effort":null})");
}

}  // namespace
}  // namespace zorbel
