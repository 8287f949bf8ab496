// Bots made on a real `mirvane serve` before it has listed its agents, each
// with only a preferred agent (as the bot dialog sends while the agents are
// detected): a group turn asked of them right away waits for the listing
// and runs on the preferred agent, whose answer from the scripted model
// server reaches the chat.
#include "agent_serve.h"
#include "base/codec/codec.h"
#include "core/model/bots/bot_records.h"
#include "core/model/bots/chat_fields.h"
#include "desktop/bots/bots_serve_testing.h"
#include "desktop/hub/hub_requests.h"
#include "desktop/mirror/mirror_state.h"
#include "desktop/shell/serve_desktop_testing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;

class BotAgentWait : public testing::AgentServeTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start_agent_serve(R"js({"side_text": "Scripted session", "turns": [
      {"match": "status of the build", "steps": [{"text": "The build is green."}]}]})js"));
  }
};

// The text of the member thread's answers, joined.
std::string answers_of(const MirrorState& state, uint64_t chat, const std::string& bot) {
  std::string out;
  for (const core::Thread& t : state.store.threads) {
    if (t.member_of != chat || t.bot != bot) continue;
    for (const core::ChatItem& item : t.items)
      if (const auto* a = item.get<core::AssistantItem>()) out += a->text;
  }
  return out;
}

std::string member_agent(const MirrorState& state, uint64_t chat, const std::string& bot) {
  for (const core::Thread& t : state.store.threads)
    if (t.member_of == chat && t.bot == bot) return t.agent;
  return "<no member thread>";
}

TEST_F(BotAgentWait, AGroupTurnAskedBeforeTheAgentsAreListedRunsOnThePreferredAgent) {
  ASSERT_TRUE(attached_to_service());
  ServeApp app;
  ServeDesktop desktop(work);
  auto& shell = desktop.shell;
  auto& mirror = desktop.mirror;

  // No detection asked for: the first bot starts the service's listing.
  // Each bot prefers another agent, so one of them is not the one the
  // service would pick by itself.
  std::vector<std::string> ids;
  for (const auto& [name, agent] : std::vector<std::pair<std::string, std::string>>{{"Bob", "codex"}, {"Ada", "claude"}}) {
    const std::optional<std::string> id = bots_testing::add_bot(
        shell->hub_requests(), bots_testing::bot_profile(name, "mascot:panda:blue", name + " of the release crew"), agent,
        std::nullopt);
    ASSERT_TRUE(id.has_value()) << name << serve->err();
    ids.push_back(*id);
  }
  const std::string bob = ids[0], ada = ids[1];

  // Bob leads the group; the message goes out at once.
  core::Group group = core::group_new("Crew", ids, std::nullopt);
  const std::optional<uint64_t> chat = bots_testing::save_group(shell->hub_requests(), group, std::nullopt);
  ASSERT_TRUE(chat.has_value()) << serve->err();
  codec::Value message = codec::Value::object();
  message.set("text", codec::Value("What is the status of the build?"));
  codec::Value args = codec::Value::array();
  args.push_back(codec::Value(*chat));
  args.push_back(std::move(message));
  codec::Value send = codec::Value::object();
  send.set("SendToGroup", std::move(args));
  std::optional<std::string> send_error;
  bool sent = false;
  shell->hub().act(std::move(send), [&](base::Result<codec::Value> r) {
    if (!r.ok()) send_error = r.error().full();
    sent = true;
  });
  ASSERT_TRUE(testing::ui_eventually([&] { return sent; })) << serve->err();
  ASSERT_FALSE(send_error) << *send_error;

  // Bob answers on codex; no turn was refused for want of an agent.
  ASSERT_TRUE(testing::ui_eventually([&] {
    return answers_of(mirror->state, *chat, bob).find("The build is green.") != std::string::npos;
  }, std::chrono::seconds(240))) << answers_of(mirror->state, *chat, bob) << serve->err();
  EXPECT_EQ(member_agent(mirror->state, *chat, bob), "codex");
  ASSERT_TRUE(testing::ui_eventually([&] {
    auto b = mirror_find_bot(mirror->state, bob);
    auto a = mirror_find_bot(mirror->state, ada);
    return b && a && b->agent == "codex" && a->agent == "claude";
  })) << serve->err();
  for (const core::GroupMessage& m : core::chat_messages(*mirror_thread(mirror->state, *chat)->group))
    EXPECT_EQ(m.text.find("Agents unavailable"), std::string::npos) << m.text;
}

}  // namespace
}  // namespace mirvane::desktop
