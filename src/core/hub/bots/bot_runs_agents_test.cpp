// A bot chat answered by a real Claude Code through the hub, with the
// scripted model server playing the model: the user's message reaches the
// model in the bot's topic thread, the model's answer comes back into the
// chat without its memory block, the note lands in the bot's MEMORY.md and
// the topic's transcript is written.
#include "base/files.h"
#include "core/hub/bot_state/bot_memory.h"
#include "core/model/threads/group_message.h"
#include "core/model/bots/reply_text.h"
#include "core/model/threads/thread_paths.h"
#include "core/hub/actor/hub_run_fixture.h"
#include "offline_agents.h"

namespace mirvane::core {
namespace {

namespace codec = base::codec;
using testing::obj;

const char* kScript = R"js({
  "side_text": "Scripted session",
  "turns": [
    {"match": "what is six times seven", "steps": [{"text":
      "Six times seven is 42.\n<bubble/>\nAnything else?\n<remember>the user practises arithmetic</remember>"}]}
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
    set_hosts_agents(true);
    auto started = service_daemon_start([claude](zorbel::Config config, uint16_t port, std::string token) {
      config.custom_agents.push_back(claude);
      return zorbel_daemon_starter()(std::move(config), port, std::move(token));
    });
    ASSERT_TRUE(started.ok()) << started.error().full();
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
  EXPECT_EQ(m[2].text, "Six times seven is 42.\n<bubble/>\nAnything else?");
  EXPECT_EQ(bot_reply_bubbles(m[2].text), (std::vector<std::string>{"Six times seven is 42.", "Anything else?"}));
  // The model saw the user's words as the bot's prompt, after the briefing.
  EXPECT_NE(server->requests().find("what is six times seven?"), std::string::npos);
  EXPECT_NE(server->requests().find("<mirvane-bot>"), std::string::npos);
  auto memory = base::read_file(bot_memory_path(ada).value());
  ASSERT_TRUE(memory.ok());
  EXPECT_EQ(memory.value().rfind("# Memory\n\n- ", 0), 0u) << memory.value();
  EXPECT_NE(memory.value().find(": the user practises arithmetic\n"), std::string::npos) << memory.value();
  read([](const HubState& s) {
    if (s.transcripts) s.transcripts->flush();
    return 0;
  });
  // One topic, one transcript, named after the topic's thread.
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(app_bots_dir(ada).value() / "transcripts"))
    files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].filename().string().ends_with("-" + std::to_string(*m[2].thread) + ".md")) << files[0];
  const auto transcript = base::read_file(files[0]);
  ASSERT_TRUE(transcript.ok());
  EXPECT_NE(transcript.value().find("## You\n\nSix times seven is 42."), std::string::npos) << transcript.value();
}

}  // namespace
}  // namespace mirvane::core
