// The context blocks as the hub gathers them for a thread: other devices
// only, the bot's name as the peer name, the UI block for ordinary threads.
#include "core/hub/runs/prompt_context_inputs.h"

#include "base/codec/parse.h"
#include "core/hub/actor/hub_test_support.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

namespace codec = base::codec;
using testing::HubFixture;

TEST(PromptContextInputs, OtherDevicesTheBotsNameAndTheUiBlockForOrdinaryThreads) {
  HubFixture f;
  Thread plain;
  plain.id = 7;
  plain.agent = "gemini";
  // Copied from plain, so the agent stays "gemini" and the bot id alone accounts for the different
  // peer name.
  Thread bot_chat = plain;
  bot_chat.id = 8;
  bot_chat.bot = "b1";
  f.step([](HubState& s, const HubCtx&) {
    // One host of each sort: this device, a peer and an SSH server. The peer is the one that must
    // pass the filter.
    s.hosts = {codec::parse(R"({"id":"self","name":"this box","is_self":true,"ssh":false})").value(),
               codec::parse(R"({"id":"peer:0123456789abcdef","name":"laptop","ssh":false})").value(),
               codec::parse(R"({"id":"ssh:srv","name":"server","ssh":true})").value()};
    s.store.bots = {Bot{.id = "b1", .name = "Ops $(bot)"}};
  });
  f.step([&](HubState& s, const HubCtx&) {
    EXPECT_EQ(thread_peer_name(s, plain), "gemini");
    EXPECT_EQ(thread_peer_name(s, bot_chat), "Ops $(bot)");

    const std::string ordinary = hub_context_blocks(s, plain);
    // The full stop right after laptop shows that no second name follows it in the list.
    EXPECT_NE(ordinary.find("connected to other devices: laptop. "), std::string::npos) << ordinary;
    EXPECT_NE(ordinary.find("<mirvane-ui>"), std::string::npos);
    EXPECT_NE(ordinary.find("--thread 7 --from gemini \""), std::string::npos);

    const std::string bot = hub_context_blocks(s, bot_chat);
    // The name holds a space and $(bot), so it has to be single-quoted in the command line;
    // unquoted or in double quotes, a shell would run bot as a command.
    EXPECT_NE(bot.find("--thread 8 --from 'Ops $(bot)' \""), std::string::npos) << bot;
    EXPECT_EQ(bot.find("<mirvane-ui>"), std::string::npos);
  });
}

}  // namespace
}  // namespace mirvane::core
