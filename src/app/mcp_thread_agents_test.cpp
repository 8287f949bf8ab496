// A Claude Code thread run by a real `mirvane serve` calls the tasks server
// the service gives it (`mirvane mcp --tasks-only --with-peers --thread
// <id>`): its `ask_peer` question becomes a Codex thread of the same
// service, and the real Codex answer goes back to the model as the tool's
// result. Both agents answer from the scripted model server.
#include "agent_serve.h"
#include "base/codec/codec.h"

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

}  // namespace
}  // namespace mirvane
