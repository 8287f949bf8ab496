// Test support: a real agent CLI run offline. OfflineAgentTest starts the
// scripted model server, gives the CLI a private home (with tmp/) and a work
// folder, and points ZORBEL_HOME into the test's temporary root. The *_env
// helpers add what each CLI needs to stay inside that home and talk only to
// the server; the write_* helpers put its configuration there. `run_agent`
// runs a CLI to its end, and `ccusage_totals` reads what ccusage (an outside
// usage tool) counts in a home, for comparing the product's own counting.
#pragma once

#include "base/codec/parse.h"
#include "base/files.h"
#include "model_server.h"
#include "platform/process.h"
#include "temp_home.h"
#include "test_agents.h"
#include "base/codec/codec.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirvane::testing {

using EnvList = std::vector<std::pair<std::string, std::string>>;

// Token totals of one agent, as the usage scan or ccusage counts them.
struct UsageTotals {
  uint64_t input = 0, cache_read = 0, cache_write = 0, output = 0;
  bool operator==(const UsageTotals&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const UsageTotals& t) {
  return os << "{input " << t.input << ", cache read " << t.cache_read << ", cache write " << t.cache_write
            << ", output " << t.output << "}";
}

class OfflineAgentTest : public ::testing::Test {
 protected:
  TempDir root;
  std::unique_ptr<ModelServer> server;
  std::filesystem::path home, work;

  // Call from SetUp inside ASSERT_NO_FATAL_FAILURE. `agent` (or nullptr)
  // names the installed CLI the test needs.
  void start_offline(const char* agent, std::string_view script) {
    if (agent != nullptr) {
      ASSERT_TRUE(std::filesystem::exists(test_agent_bin(agent)))
          << "scripts/install-deps installs the test agents";
    }
    ::setenv("ZORBEL_HOME", (root.path() / "zorbel").c_str(), 1);
    ASSERT_TRUE(base::write_file_atomic(root.path() / "script.json", script).ok());
    server = std::make_unique<ModelServer>(root.path() / "script.json");
    home = root.path() / "home";
    work = root.path() / "work";
    std::filesystem::create_directories(home / "tmp");
    std::filesystem::create_directories(work);
  }
  void TearDown() override { ::unsetenv("ZORBEL_HOME"); }

  // Model replies the server sent for one API ("anthropic", "responses",
  // "chat", "gemini"): its main requests of that API.
  size_t replies(std::string_view api) const {
    size_t n = 0;
    const std::string log = server->requests();
    for (size_t at = 0, nl; at < log.size(); at = nl + 1) {
      nl = log.find('\n', at);
      if (nl == std::string::npos) nl = log.size();
      auto v = base::codec::parse(std::string_view(log).substr(at, nl - at));
      if (!v.ok()) continue;
      const base::codec::Value* kind = v->find("kind");
      const base::codec::Value* a = v->find("api");
      n += kind && kind->is_string() && kind->as_string() == "main" && a && a->is_string() && a->as_string() == api;
    }
    return n;
  }

  // Home, XDG folders, temporary folder, and npm lookups sent to the server.
  EnvList home_env() const {
    const std::string h = home.string();
    return {{"HOME", h},
            {"XDG_CONFIG_HOME", h + "/.config"},
            {"XDG_DATA_HOME", h + "/.local/share"},
            {"XDG_CACHE_HOME", h + "/.cache"},
            {"XDG_STATE_HOME", h + "/.local/state"},
            {"TMPDIR", h + "/tmp"},
            {"NPM_CONFIG_REGISTRY", server->url() + "/npm/"}};
  }

  EnvList gemini_env() const {
    return with(home_env(), {{"GEMINI_CLI_HOME", home.string()},
                             {"GEMINI_API_KEY", "dummy"},
                             {"GOOGLE_GEMINI_BASE_URL", server->url()},
                             {"GEMINI_CLI_TRUST_WORKSPACE", "true"}});
  }
  // How Gemini CLI runs a shell step: through a pseudo-terminal, as users
  // run it (the default), or on pipes. On a loaded machine Gemini CLI 0.72
  // sometimes reports a step's output cut after its first piece when the
  // step prints several pieces and exits at once (seen with the CLI alone in
  // bubblewrap, outside Mirvane): only a test that reads such output whole
  // asks for pipes.
  enum class GeminiShell { terminal, pipes };
  void write_gemini_settings(GeminiShell shell = GeminiShell::terminal) const {
    std::filesystem::create_directories(home / ".gemini");
    const std::string tools = shell == GeminiShell::terminal
                                  ? R"("tools": {"useRipgrep": false})"
                                  : R"("tools": {"useRipgrep": false, "shell": {"enableInteractiveShell": false}})";
    ASSERT_TRUE(base::write_file_atomic(home / ".gemini/settings.json", R"({
      "security": {"auth": {"selectedType": "gemini-api-key"}, "folderTrust": {"enabled": false}},
      "privacy": {"usageStatisticsEnabled": false},
      "general": {"enableAutoUpdate": false, "enableAutoUpdateNotification": false},
      "telemetry": {"enabled": false}, "ide": {"enabled": false, "hasSeenNudge": true},
      )" + tools + R"(, "model": {"name": "gemini-2.5-flash"}})").ok());
  }

  EnvList claude_env() const {
    return with(home_env(), {{"ANTHROPIC_BASE_URL", server->url()},
                             {"ANTHROPIC_API_KEY", "dummy"},
                             {"CLAUDE_CONFIG_DIR", (home / ".claude").string()},
                             {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
                             {"DISABLE_TELEMETRY", "1"},
                             {"DISABLE_ERROR_REPORTING", "1"},
                             {"DISABLE_AUTOUPDATER", "1"}});
  }

  EnvList codex_env() const {
    return with(home_env(),
                {{"CODEX_HOME", (home / ".codex").string()}, {"MODEL_SERVER_API_KEY", "dummy"}});
  }
  void write_codex_config() const {
    std::filesystem::create_directories(home / ".codex");
    ASSERT_TRUE(base::write_file_atomic(home / ".codex/config.toml",
        "model = \"gpt-5.5\"\nmodel_provider = \"model-server\"\ncheck_for_update_on_startup = false\n"
        "[model_providers.model-server]\nname = \"model-server\"\nbase_url = \"" + server->url() +
        "/v1\"\nwire_api = \"responses\"\nenv_key = \"MODEL_SERVER_API_KEY\"\n"
        "supports_websockets = false\nrequest_max_retries = 0\nstream_max_retries = 0\n"
        "[analytics]\nenabled = false\n[features]\nplugins = false\n").ok());
  }

  // OpenCode with one provider on the server; nothing fetched, no plugins.
  EnvList opencode_env() const {
    return with(home_env(),
                {{"OPENCODE_DISABLE_AUTOUPDATE", "1"},
                 {"OPENCODE_DISABLE_MODELS_FETCH", "1"},
                 {"OPENCODE_DISABLE_LSP_DOWNLOAD", "1"},
                 {"OPENCODE_DISABLE_DEFAULT_PLUGINS", "1"},
                 {"OPENCODE_DISABLE_CLAUDE_CODE", "1"},
                 {"OPENCODE_DISABLE_EXTERNAL_SKILLS", "1"},
                 {"OPENCODE_CONFIG_CONTENT",
                  R"({"model": "model-server/mock-model", "small_model": "model-server/mock-model",
                      "autoupdate": false, "share": "disabled",
                      "provider": {"model-server": {"npm": "@ai-sdk/openai-compatible", "name": "model-server",
                        "options": {"baseURL": ")" + server->url() + R"(/v1", "apiKey": "dummy"},
                        "models": {"mock-model": {"name": "mock-model", "tool_call": true}}}}})"}});
  }

  // Pi's provider file: one "mock" provider on the server with these models.
  void write_pi_models(base::codec::Value models) const {
    using base::codec::Object;
    std::filesystem::create_directories(home / ".pi/agent");
    base::codec::Value file(Object{
        {"providers",
         Object{{"mock",
                 Object{{"baseUrl", server->url() + "/v1"},
                        {"api", "openai-completions"},
                        {"apiKey", "dummy"},
                        {"compat",
                         Object{{"supportsDeveloperRole", false}, {"supportsReasoningEffort", false}}},
                        {"models", std::move(models)}}}}}});
    ASSERT_TRUE(base::write_file_atomic(home / ".pi/agent/models.json", base::codec::to_json(file).value()).ok());

  }

  // Runs one installed CLI (`test_agent_bin`) to its end in the work
  // folder; its standard output.
  std::string run_agent(const char* agent, std::vector<std::string> args, const EnvList& env) const {
    platform::ProcessSetup setup;
    setup.argv = {test_agent_bin(agent).string()};
    setup.argv.insert(setup.argv.end(), args.begin(), args.end());
    setup.cwd = work;
    for (const auto& [k, v] : env) setup.env[k] = v;
    auto out = platform::run_capture(setup, {}, std::chrono::milliseconds(300'000));
    EXPECT_TRUE(out.ok());
    if (!out.ok()) return {};
    EXPECT_FALSE(out->timed_out);
    EXPECT_EQ(out->status.code, 0) << out->err;
    return out->out;
  }

  // Whether ccusage can be asked: installed, or missing where it must be
  // (then the comparison fails rather than skips).
  static bool ccusage_expected() { return test_package_installed("ccusage") || test_packages_required(); }

  // What `ccusage <agent> daily --json --offline` totals in the home of
  // `env`.
  UsageTotals ccusage_totals(const char* agent, const EnvList& env) const {
    UsageTotals t;
    if (!test_package_installed("ccusage")) {
      if (test_packages_required()) ADD_FAILURE() << "ccusage is not installed (scripts/install-deps)";
      return t;
    }
    std::string out = run_agent("ccusage", {agent, "daily", "--json", "--offline"}, env);
    auto v = base::codec::parse(out);
    EXPECT_TRUE(v.ok()) << out;
    if (!v.ok()) return t;
    const base::codec::Value* totals = v->find("totals");
    EXPECT_TRUE(totals && totals->is_object()) << out;
    if (!totals || !totals->is_object()) return t;
    auto count = [&](const char* key) -> uint64_t {
      const base::codec::Value* n = totals->find(key);
      EXPECT_TRUE(n && n->is_u64()) << key << " in " << out;
      return n && n->is_u64() ? n->as_u64() : 0;
    };
    t.input = count("inputTokens");
    t.cache_read = count("cacheReadTokens");
    t.cache_write = count("cacheCreationTokens");
    t.output = count("outputTokens");
    return t;
  }

 private:
  static EnvList with(EnvList env, EnvList more) {
    env.insert(env.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    return env;
  }
};

}  // namespace mirvane::testing
