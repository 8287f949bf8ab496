// A Claude Code thread run by a real `mirvane serve` calls the tasks server
// the service gives it (`mirvane mcp --tasks-only --with-peers --thread
// <id>`): its `ask_peer` question becomes a Codex thread of the same
// service, and the real Codex answer goes back to the model as the tool's
// result. Both agents answer from the scripted model server. A Claude Code
// given the full server on behalf of a thread is judged as that thread.
#include "agent_serve.h"
#include "base/codec/codec.h"
#include "base/files.h"
#include "model_server.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace mirvane {
namespace {

namespace codec = base::codec;
using testing::ChildRun;

constexpr const char* kScript = R"js({"side_text": "Scripted session", "turns": [
    {"match": "greet the user", "repeat": true, "steps": [{"text": "Hello from the scripted model!"}]},
    {"match": "consult the other agent", "steps": [
      {"tool": "mcp__mirvane_tasks__list_peers", "args": {}},
      {"tool": "mcp__mirvane_tasks__ask_peer", "args": {"target": "codex", "query": "greet the user"}},
      {"text": "Codex answered through the tool."}]}
  ]})js";

class McpThreadAgents : public testing::AgentServeTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(start_agent_serve(kScript)); }

  static std::string text_of(const codec::Value& v, std::string_view key) {
    const codec::Value* m = v.is_object() ? v.find(key) : nullptr;
    return m && m->is_string() ? m->as_string() : std::string();
  }
};

TEST_F(McpThreadAgents, AClaudeThreadsAskPeerGetsTheCodexAnswer) {
  ChildRun run = mirvane({"run", "--wait", "--agent", "claude", "consult", "the", "other", "agent"});
  EXPECT_EQ(run.code, 0) << run.err << serve->err();
  EXPECT_EQ(run.out, "Codex answered through the tool.\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(run.err, m, std::regex("thread ([0-9]+)\n"))) << run.err;
  const std::uint64_t asking = std::stoull(m[1].str());

  // The model saw the service's peers, then the tool's answer: the Codex
  // reply after the line that names the peer. Codex's own model request
  // comes between the two Claude requests.
  const std::string log = server->requests();
  const size_t peers = log.find("mcp__mirvane_tasks__list_peers");
  ASSERT_NE(peers, std::string::npos) << log.substr(0, 4000);
  EXPECT_NE(log.find("Local coding agent (Claude Code)", peers), std::string::npos) << log.substr(peers, 4000);
  const size_t replied = log.find("Peer Codex replied (and posted to their private chat):", peers);
  ASSERT_NE(replied, std::string::npos) << log.substr(peers, 8000);
  EXPECT_NE(log.find("Hello from the scripted model!", replied), std::string::npos)
      << log.substr(replied, 800);

  // The question is a Codex thread of the service with that reply; the
  // asking thread is the Claude one.
  ChildRun list = mirvane({"threads", "--json"});
  auto entries = codec::parse_value(list.out);
  ASSERT_TRUE(entries.ok() && entries->is_array()) << list.out << list.err;
  ASSERT_EQ(entries->as_array().size(), 2u) << list.out;
  std::optional<std::uint64_t> answering;
  for (const auto& e : entries->as_array()) {
    const std::uint64_t id = e.find("id")->as_u64();
    EXPECT_EQ(text_of(e, "agent"), id == asking ? "claude" : "codex") << list.out;
    EXPECT_EQ(text_of(e, "state"), "idle") << list.out;
    if (id != asking) answering = id;
  }
  ASSERT_TRUE(answering) << list.out;
  ChildRun shown = mirvane({"show", std::to_string(*answering)});
  EXPECT_EQ(shown.code, 0) << shown.err;
  EXPECT_NE(shown.out.find("greet the user"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("\n\nHello from the scripted model!\n\nidle\n"), std::string::npos) << shown.out;
}

// A Claude Code given the full server (`mirvane mcp --thread <id>`) on
// behalf of a read-only thread: the thread it starts asking for "full" gets
// read-only, and its approval of its own thread's request is refused. It
// answers from a second model server whose script names the calling thread.
TEST_F(McpThreadAgents, TheFullServerJudgesCallsAsTheCallingThread) {
  ChildRun caller_run =
      mirvane({"run", "--wait", "--agent", "claude", "--access", "read_only", "greet", "the", "user"});
  ASSERT_EQ(caller_run.code, 0) << caller_run.err << serve->err();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(caller_run.err, m, std::regex("thread ([0-9]+)\n"))) << caller_run.err;
  const std::string caller = m[1].str();

  const std::string script =
      R"js({"turns": [{"match": "act for the thread", "steps": [
        {"tool": "mcp__mirvane__start_thread",
         "args": {"prompt": "greet the user", "agent": "claude", "access": "full"}},
        {"tool": "mcp__mirvane__mirvane_thread_admin",
         "args": {"action": "approve", "thread_id": )js" + caller + R"js(, "request_id": "req-1", "decision": "allow"}},
        {"text": "Tried both."}]}]})js";
  ASSERT_TRUE(base::write_file_atomic(root.path() / "acting.json", script).ok());
  testing::ModelServer acting(root.path() / "acting.json");

  std::string config = R"({"mcpServers":{"mirvane":{"type":"stdio","command":)";
  codec::append_json_string(config, MIRVANE_EXE);
  config += R"(,"args":["mcp","--thread",")" + caller + R"("],"env":{"MIRVANE_HOME":)";
  codec::append_json_string(config, app->home().string());
  config += R"(,"ASAN_OPTIONS":"detect_leaks=0"}}}})";
  ASSERT_TRUE(base::write_file_atomic(root.path() / "mcp.json", config).ok());

  platform::ProcessSetup claude;
  claude.argv = {testing::test_agent_bin("claude").string(), "-p", "act for the thread",
                 "--mcp-config", (root.path() / "mcp.json").string(), "--strict-mcp-config",
                 "--allowedTools", "mcp__mirvane__start_thread,mcp__mirvane__mirvane_thread_admin",
                 "--output-format", "json"};
  claude.cwd = work;
  for (auto& [k, v] : claude_env()) claude.env[k] = v;
  claude.env["ANTHROPIC_BASE_URL"] = acting.url();
  auto r = platform::run_capture(claude, {}, std::chrono::seconds(240));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->status.code, 0) << r->out << r->err;
  EXPECT_NE(r->out.find("Tried both."), std::string::npos) << r->out << r->err;

  // Both answers reached the model: the started thread's reply and the
  // refusal.
  const std::string log = acting.requests();
  ASSERT_TRUE(std::regex_search(log, m, std::regex("Thread ([0-9]+) replied:"))) << log.substr(0, 8000);
  const std::uint64_t child = std::stoull(m[1].str());
  EXPECT_NE(log.find("a thread cannot answer its own approvals"), std::string::npos) << log.substr(0, 8000);

  const codec::Value started = shown(child);
  ASSERT_TRUE(started.is_object()) << mirvane({"show", "--json", std::to_string(child)}).err;
  const codec::Value* meta = started.find("meta");
  ASSERT_TRUE(meta && meta->is_object()) << codec::to_json(started).value();
  EXPECT_EQ(text_of(*meta, "access"), "read_only") << codec::to_json(started).value();
  EXPECT_EQ(text_of(*meta, "agent"), "claude") << codec::to_json(started).value();
}

}  // namespace
}  // namespace mirvane
