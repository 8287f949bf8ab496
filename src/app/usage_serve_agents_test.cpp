// `mirvane usage` of a real `mirvane serve` whose home holds what real agent
// CLIs wrote there offline against the scripted model server: a Codex turn
// the service ran itself (`mirvane run`) and a Claude Code session run
// beside it. One event per model reply, none counted twice.
#include "agent_serve.h"
#include "base/codec/parse.h"
#include "core/links/usage/usage_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirvane {
namespace {

using testing::ChildRun;

constexpr const char* kScript = R"js({"side_text": "Scripted session", "turns": [
  {"match": "greet the user", "repeat": true, "steps": [{"text": "Hello from the scripted model!"}]},
  {"match": "run the command", "steps": [{"shell": "echo usage-$((6*7))"}, {"text": "It printed usage-42."}]}
]})js";

class UsageServeAgents : public testing::AgentServeTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(start_agent_serve(kScript)); }
};

TEST_F(UsageServeAgents, UsageCountsTheServicesOwnCodexTurnAndClaudeCodesFiles) {
  ChildRun run = mirvane({"run", "--wait", "--agent", "codex", "run", "the", "command"});
  ASSERT_EQ(run.code, 0) << run.out << run.err << serve->err();
  platform::ProcessSetup setup;
  setup.argv = {testing::test_agent_bin("claude").string(), "-p", "greet the user", "--output-format", "json"};
  setup.cwd = work;
  for (const auto& [k, v] : claude_env()) setup.env[k] = v;
  auto claude = platform::run_capture(setup, {}, std::chrono::milliseconds(300'000));
  ASSERT_TRUE(claude.ok());
  ASSERT_EQ(claude->status.code, 0) << claude->err;

  const size_t codex_replies = replies("responses"), claude_replies = replies("anthropic");
  ASSERT_GE(codex_replies, 2u);  // the tool call and the reply after it
  ASSERT_GE(claude_replies, 1u);
  ChildRun usage = mirvane({"usage", "--json"});
  ASSERT_EQ(usage.code, 0) << usage.err;
  auto v = base::codec::parse(usage.out);
  ASSERT_TRUE(v.ok()) << usage.out;
  auto snap = core::DeviceUsageSnapshot::from_json_value(std::move(*v));
  ASSERT_TRUE(snap.ok()) << snap.error().full();
  size_t codex = 0, claude_events = 0;
  for (const auto& e : snap->events) {
    if (e.agent != "codex" && e.agent != "claude") continue;
    (e.agent == "codex" ? codex : claude_events) += 1;
    EXPECT_EQ(e.output, 10u) << e.agent;
  }
  // The service's own Codex thread is in its sync state: its turn is not
  // counted again beside Codex's session file.
  EXPECT_EQ(codex, codex_replies) << usage.out;
  EXPECT_EQ(claude_events, claude_replies) << usage.out;
}

}  // namespace
}  // namespace mirvane
