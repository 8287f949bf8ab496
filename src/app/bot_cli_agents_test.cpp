// Bots of a real `mirvane serve` answered by real agents: a bot on Claude
// Code and one on Codex, made and spoken to with the command line, their
// chats read back as the service keeps them.
#include "agent_serve.h"
#include "base/codec/codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirvane {
namespace {

namespace codec = base::codec;
using testing::ChildRun;

const char* kScript = R"js({"side_text": "Scripted session", "turns": [
  {"match": "greet the user", "repeat": true, "steps": [{"text": "Hello from the scripted model!"}]}
]})js";

class BotCliAgents : public testing::AgentServeTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(start_agent_serve(kScript)); }

  codec::Value ok(std::vector<std::string> args) {
    ChildRun r = mirvane(args);
    EXPECT_EQ(r.code, 0) << r.err << serve->err();
    auto v = codec::parse_value(r.out);
    EXPECT_TRUE(v.ok()) << r.out;
    return v.ok() ? std::move(v).value() : codec::Value();
  }

  // The assistant texts of a thread, joined, once its turn has ended.
  std::string answered(std::uint64_t thread) {
    std::string text;
    bool done = testing::poll_until(
        [&] {
          codec::Value shown = this->shown(thread);
          const codec::Value* items = shown.is_object() ? shown.find("items") : nullptr;
          const codec::Value* live = shown.is_object() ? shown.find("live") : nullptr;
          if (!items || !items->is_array()) return false;
          text.clear();
          bool ended = false;
          for (const auto& item : items->as_array()) {
            const codec::Value* a = item.is_object() ? item.find("Assistant") : nullptr;
            if (a && a->is_string()) text += a->as_string();
            if (item.is_object() && item.find("TurnEnd")) ended = true;
          }
          bool running = live && live->is_object() && live->find("running") &&
                         live->find("running")->is_bool() && live->find("running")->as_bool();
          return ended && !running && !text.empty();
        },
        std::chrono::seconds(240));
    EXPECT_TRUE(done) << "thread " << thread << ": " << mirvane({"show", std::to_string(thread)}).out
                      << serve->err();
    return text;
  }
};

// `bots say` starts a real turn of the bot's agent in the bot's chat; the
// reply lands there.
TEST_F(BotCliAgents, BotsOnClaudeAndCodexAnswerTheirChats) {
  for (const std::string agent : {"claude", "codex"}) {
    SCOPED_TRACE(agent);
    const std::string name = agent == "claude" ? "Ada" : "Bob";
    codec::Value made = ok({"bots", "create", name, "--agent", agent});
    ASSERT_TRUE(made.find("bot")) << *codec::to_json(made);
    EXPECT_EQ(made.find("bot")->find("agent")->as_string(), agent);

    codec::Value said = ok({"bots", "say", "@" + name, "greet the user"});
    ASSERT_TRUE(said.find("thread_id") && said.find("thread_id")->is_u64()) << *codec::to_json(said);
    const std::uint64_t chat = said.find("thread_id")->as_u64();
    EXPECT_EQ(answered(chat), "Hello from the scripted model!");

    // The chat is the bot's, on the bot's agent.
    codec::Value shown = this->shown(chat);
    const codec::Value* meta = shown.find("meta");
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->find("agent")->as_string(), agent);
  }
}

}  // namespace
}  // namespace mirvane
