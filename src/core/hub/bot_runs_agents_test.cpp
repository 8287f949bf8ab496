// A bot chat answered by a real Claude Code through the hub, with the
// scripted model server playing the model: the user's message reaches the
// model in the bot's topic thread and the model's answer comes back into
// the chat.
#include "core/bots/group_message.h"
#include "core/hub/hub_run_fixture.h"
#include "offline_agents.h"

namespace mirvane::core {
namespace {

namespace codec = base::codec;
using testing::obj;

const char* kScript = R"js({
  "side_text": "Scripted session",
  "turns": [
    {"match": "what is six times seven", "steps": [{"text": "Six times seven is 42."}]}
  ]})js";

struct BotRunsClaude : mirvane::testing::OfflineAgentTest, LinkHarness, testing::HubRunner {
  mirvane::testing::TempHome app_home;

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start_offline("claude", kScript));
    platform::unset_env("MIRVANE_ZORBEL_PORT");
    zorbel::CustomAgent claude;
    claude.id = "my-claude";
    claude.command = mirvane::testing::test_agent_bin("claude").string();
    claude.protocol = "claude";
    for (auto& [k, v] : claude_env()) claude.env[k] = v;
    // Full access as root: the CLI skips its checks only in a sandbox.
    claude.env["IS_SANDBOX"] = "1";
    daemon_starter_set([claude](zorbel::Config config, uint16_t port, std::string token) {
      config.custom_agents.push_back(claude);
      return zorbel_daemon_starter()(std::move(config), port, std::move(token));
    });
    set_hosts_agents(true);
  }
  void TearDown() override {
    hub.reset();
    sync_hub_uninstall();
    link_teardown();
    OfflineAgentTest::TearDown();
  }
};

TEST_F(BotRunsClaude, ABotChatIsAnsweredByClaudeCode) {
  start({});
  auto made = ok("bots.create", obj({{"profile", obj({{"name", codec::Value("Ada")},
                                                      {"avatar", codec::Value("")},
                                                      {"description", codec::Value("counts")},
                                                      {"agent", codec::Value("my-claude")}})}}));
  ASSERT_TRUE(made.find("bot"));
  const std::string ada = made.find("bot")->find("id")->as_string();
  const uint64_t chat = ok("bots.chat", obj({{"id", codec::Value(ada)}})).find("id")->as_u64();
  auto sent = ok("bots.send", obj({{"id", codec::Value(chat)},
                                   {"message", obj({{"text", codec::Value("what is six times seven?")}})}}));
  ASSERT_EQ(sent.find("turns")->as_array().size(), 1u);

  auto messages = [&] {
    return read([&](const HubState& s) {
      return group_messages_from_json_value(*hub_state_thread(s, chat)->group->value.find("messages")).value();
    });
  };
  ASSERT_TRUE(run_until([&](const HubState&) { return messages().size() == 3; }, std::chrono::seconds(240)))
      << server->requests().substr(0, 3000);
  auto m = messages();
  EXPECT_EQ(m[2].from, ada);
  EXPECT_FALSE(m[2].error) << m[2].text;
  EXPECT_EQ(m[2].text, "Six times seven is 42.");
  // The model saw the user's words as the bot's prompt.
  EXPECT_NE(server->requests().find("User: what is six times seven?"), std::string::npos);
}

}  // namespace
}  // namespace mirvane::core
