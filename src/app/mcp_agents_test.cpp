// A real Claude Code, on the scripted model server, given `mirvane mcp` as
// an MCP server: the tool call reaches a real `mirvane serve` and its answer
// goes back to the model.
#include "base/codec/codec.h"
#include "base/files.h"
#include "eventually.h"
#include "offline_agents.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <string>

namespace mirvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A real Claude Code on the scripted model server, with a real `mirvane
// serve` (killed and reaped at the end) in the test's root.
class McpClaudeTest : public testing::OfflineAgentTest {
 protected:
  void TearDown() override {
    if (serve_pid_ > 0) {
      ::kill(serve_pid_, SIGKILL);
      (void)platform::wait_child(serve_pid_);
    }
    OfflineAgentTest::TearDown();
  }
  fs::path mirvane_home() const { return root.path() / "mirvane"; }
  void start_service() {
    fs::create_directories(mirvane_home());
    platform::ProcessSetup serve;
    serve.argv = {MIRVANE_EXE, "serve"};
    serve.env = {{"MIRVANE_HOME", mirvane_home().string()}, {"HOME", home.string()},
                 {"MIRVANE_THREAD", std::nullopt}, {"ASAN_OPTIONS", "detect_leaks=0"}};
    auto child = platform::spawn_piped(
        serve, {platform::StdioMode::null, platform::StdioMode::null, platform::StdioMode::null});
    ASSERT_TRUE(child.ok());
    serve_pid_ = child->pid;
    ASSERT_TRUE(testing::eventually([&] { return fs::exists(mirvane_home() / "cli.json"); }));
  }
  // The MCP configuration of one `mirvane mcp` server named `name`: its
  // arguments and, besides the app home, `env` (JSON members, each with a
  // trailing comma).
  void write_mcp_config(std::string_view name, std::string_view args, std::string_view env = {}) {
    std::string config = R"({"mcpServers":{")" + std::string(name) + R"(":{"type":"stdio","command":)";
    base::codec::append_json_string(config, MIRVANE_EXE);
    config += R"(,"args":)" + std::string(args) + R"(,"env":{)" + std::string(env) + R"("MIRVANE_HOME":)";
    base::codec::append_json_string(config, mirvane_home().string());
    config += R"(,"ASAN_OPTIONS":"detect_leaks=0"}}}})";
    ASSERT_TRUE(base::write_file_atomic(root.path() / "mcp.json", config).ok());
  }
  // `claude -p <prompt>` with that server and these tools allowed; it must
  // end well and print `reply`.
  void run_claude(const std::string& prompt, const std::string& tools, std::string_view reply) {
    platform::ProcessSetup claude;
    claude.argv = {testing::test_agent_bin("claude").string(), "-p", prompt,
                   "--mcp-config", (root.path() / "mcp.json").string(), "--strict-mcp-config",
                   "--allowedTools", tools, "--output-format", "json"};
    claude.cwd = work;
    for (auto& [k, v] : claude_env()) claude.env[k] = v;
    auto r = platform::run_capture(claude, {}, std::chrono::seconds(240));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->status.code, 0) << r->out << r->err;
    EXPECT_NE(r->out.find(reply), std::string::npos) << r->out << r->err;
  }

 private:
  pid_t serve_pid_ = -1;
};

constexpr const char* kScript = R"js({"turns": [
    {"match": "list the workspaces", "steps": [
      {"tool": "mcp__mirvane__list_workspaces", "args": {}}, {"text": "Listed them."}]}
  ]})js";

class McpClaude : public McpClaudeTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(start_offline("claude", kScript)); }
};

TEST_F(McpClaude, ToolCallReachesTheServiceAndItsAnswerTheModel) {
  ASSERT_NO_FATAL_FAILURE(start_service());
  ASSERT_NO_FATAL_FAILURE(write_mcp_config("mirvane", R"(["mcp","--domains","threads"])"));
  ASSERT_NO_FATAL_FAILURE(
      run_claude("list the workspaces", "mcp__mirvane__list_workspaces", "Listed them."));
  // The second model request carries the tool's answer: the service's
  // workspace list, indented as the server writes it.
  const std::string log = server->requests();
  auto use = log.find("mcp__mirvane__list_workspaces");
  ASSERT_NE(use, std::string::npos) << log;
  EXPECT_NE(log.find("tool_result", use), std::string::npos) << log;
  EXPECT_NE(log.find(R"(\"id\": \"ws_)", use), std::string::npos) << log;
}

constexpr const char* kPeerScript = R"js({"turns": [
    {"match": "who can help", "repeat": true, "steps": [
      {"tool": "mcp__mirvane_tasks__list_peers", "args": {}},
      {"tool": "mcp__mirvane_tasks__ask_peer", "args": {"target": "@opencode", "query": "check it", "wait": false}},
      {"text": "Asked them."}]}
  ]})js";

class McpClaudePeers : public McpClaudeTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(start_offline("claude", kPeerScript)); }
};

// The tasks server an agent thread gets, with the delegation state the
// service gives a thread that another agent started: the peers reach the
// model, and at the depth limit the question is refused before it is sent.
TEST_F(McpClaudePeers, ListsPeersAndAsksUnderTheDelegationLimit) {
  ASSERT_NO_FATAL_FAILURE(start_service());
  for (const char* depth : {"3", "4"}) {
    SCOPED_TRACE(depth);
    ASSERT_NO_FATAL_FAILURE(write_mcp_config(
        "mirvane_tasks", R"(["mcp","--tasks-only","--with-peers","--from","claude"])",
        R"("KESTUN_DELEGATION_DEPTH":")" + std::string(depth) + R"(","KESTUN_CALL_CHAIN":"codex,claude",)"));
    const size_t before = server->requests().size();
    ASSERT_NO_FATAL_FAILURE(run_claude(
        "who can help", "mcp__mirvane_tasks__list_peers,mcp__mirvane_tasks__ask_peer", "Asked them."));
    // The model saw the service's peers and the answer to the question.
    const std::string log = server->requests().substr(before);
    EXPECT_NE(log.find("Local coding agent (Claude Code)"), std::string::npos) << log;
    if (std::string(depth) == "3") {
      EXPECT_NE(log.find(R"(\"target\":\"OpenCode\",\"chat_id\":null)"), std::string::npos) << log;
    } else {
      EXPECT_NE(log.find("delegation depth limit (4) reached for claude -> opencode"), std::string::npos)
          << log;
    }
  }
}

}  // namespace
}  // namespace mirvane
