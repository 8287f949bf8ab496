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

constexpr const char* kScript = R"js({"turns": [
    {"match": "list the workspaces", "steps": [
      {"tool": "mcp__mirvane__list_workspaces", "args": {}}, {"text": "Listed them."}]}
  ]})js";

class McpClaude : public testing::OfflineAgentTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(start_offline("claude", kScript)); }
};

TEST_F(McpClaude, ToolCallReachesTheServiceAndItsAnswerTheModel) {
  const fs::path mirvane_home = root.path() / "mirvane";
  fs::create_directories(mirvane_home);
  platform::ProcessSetup serve;
  serve.argv = {MIRVANE_EXE, "serve"};
  serve.env = {{"MIRVANE_HOME", mirvane_home.string()}, {"HOME", home.string()},
               {"MIRVANE_THREAD", std::nullopt}, {"ASAN_OPTIONS", "detect_leaks=0"}};
  auto child = platform::spawn_piped(
      serve, {platform::StdioMode::null, platform::StdioMode::null, platform::StdioMode::null});
  ASSERT_TRUE(child.ok());
  struct Reap {
    pid_t pid;
    ~Reap() {
      ::kill(pid, SIGKILL);
      (void)platform::wait_child(pid);
    }
  } reap{child->pid};
  ASSERT_TRUE(testing::eventually([&] { return fs::exists(mirvane_home / "cli.json"); }));

  std::string config = R"({"mcpServers":{"mirvane":{"type":"stdio","command":)";
  base::codec::append_json_string(config, MIRVANE_EXE);
  config += R"(,"args":["mcp","--domains","threads"],"env":{"MIRVANE_HOME":)";
  base::codec::append_json_string(config, mirvane_home.string());
  config += R"(,"ASAN_OPTIONS":"detect_leaks=0"}}}})";
  ASSERT_TRUE(base::write_file_atomic(root.path() / "mcp.json", config).ok());

  platform::ProcessSetup claude;
  claude.argv = {testing::test_agent_bin("claude").string(), "-p", "list the workspaces",
                 "--mcp-config", (root.path() / "mcp.json").string(), "--strict-mcp-config",
                 "--allowedTools", "mcp__mirvane__list_workspaces", "--output-format", "json"};
  claude.cwd = work;
  for (auto& [k, v] : claude_env()) claude.env[k] = v;
  auto r = platform::run_capture(claude, {}, std::chrono::seconds(240));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->status.code, 0) << r->out << r->err;
  EXPECT_NE(r->out.find("Listed them."), std::string::npos) << r->out << r->err;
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
      {"tool": "mcp__mirvane_tasks__ask_peer", "args": {"target": "@helper-x", "query": "check it", "wait": false}},
      {"text": "Asked them."}]}
  ]})js";

class McpClaudePeers : public testing::OfflineAgentTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(start_offline("claude", kPeerScript)); }
};

// The tasks server an agent thread gets, with the delegation state the
// service gives a thread that another agent started: the peers reach the
// model, and at the depth limit the question is refused before it is sent.
TEST_F(McpClaudePeers, ListsPeersAndAsksUnderTheDelegationLimit) {
  const fs::path mirvane_home = root.path() / "mirvane";
  fs::create_directories(mirvane_home);
  platform::ProcessSetup serve;
  serve.argv = {MIRVANE_EXE, "serve"};
  serve.env = {{"MIRVANE_HOME", mirvane_home.string()}, {"HOME", home.string()},
               {"MIRVANE_THREAD", std::nullopt}, {"ASAN_OPTIONS", "detect_leaks=0"}};
  auto child = platform::spawn_piped(
      serve, {platform::StdioMode::null, platform::StdioMode::null, platform::StdioMode::null});
  ASSERT_TRUE(child.ok());
  struct Reap {
    pid_t pid;
    ~Reap() {
      ::kill(pid, SIGKILL);
      (void)platform::wait_child(pid);
    }
  } reap{child->pid};
  ASSERT_TRUE(testing::eventually([&] { return fs::exists(mirvane_home / "cli.json"); }));

  for (const char* depth : {"3", "4"}) {
    SCOPED_TRACE(depth);
    std::string config = R"({"mcpServers":{"mirvane_tasks":{"type":"stdio","command":)";
    base::codec::append_json_string(config, MIRVANE_EXE);
    config += R"(,"args":["mcp","--tasks-only","--with-peers","--from","claude"],"env":{"MIRVANE_HOME":)";
    base::codec::append_json_string(config, mirvane_home.string());
    config += R"(,"KESTUN_DELEGATION_DEPTH":")" + std::string(depth) +
              R"(","KESTUN_CALL_CHAIN":"codex,claude","ASAN_OPTIONS":"detect_leaks=0"}}}})";
    ASSERT_TRUE(base::write_file_atomic(root.path() / "mcp.json", config).ok());

    const size_t before = server->requests().size();
    platform::ProcessSetup claude;
    claude.argv = {testing::test_agent_bin("claude").string(), "-p", "who can help",
                   "--mcp-config", (root.path() / "mcp.json").string(), "--strict-mcp-config",
                   "--allowedTools", "mcp__mirvane_tasks__list_peers,mcp__mirvane_tasks__ask_peer",
                   "--output-format", "json"};
    claude.cwd = work;
    for (auto& [k, v] : claude_env()) claude.env[k] = v;
    auto r = platform::run_capture(claude, {}, std::chrono::seconds(240));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->status.code, 0) << r->out << r->err;
    EXPECT_NE(r->out.find("Asked them."), std::string::npos) << r->out << r->err;
    // The model saw the service's peers and the answer to the question.
    const std::string log = server->requests().substr(before);
    EXPECT_NE(log.find(R"(Local coding agent (Claude Code))"), std::string::npos) << log;
    if (std::string(depth) == "3") {
      EXPECT_NE(log.find(R"(\"target\":\"helper-x\",\"chat_id\":null)"), std::string::npos) << log;
    } else {
      EXPECT_NE(log.find("delegation depth limit (4) reached for claude -> helper-x"), std::string::npos)
          << log;
    }
  }
}

}  // namespace
}  // namespace mirvane
