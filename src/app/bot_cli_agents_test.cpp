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

  // Whether the bot's reply `text` has come back into the chat, as the
  // service keeps the chat's messages in the thread's record.
  bool replied(std::uint64_t chat, const std::string& text) {
    std::string needle;
    codec::append_json_string(needle, text);
    needle = "\"text\":" + needle;
    bool done = testing::poll_until(
        [&] {
          codec::Value shown = this->shown(chat);
          const codec::Value* meta = shown.is_object() ? shown.find("meta") : nullptr;
          if (!meta) return false;
          auto json = codec::to_json(*meta);
          return json.ok() && json->find(needle) != std::string::npos;
        },
        std::chrono::seconds(240));
    EXPECT_TRUE(done) << "chat " << chat << ": " << mirvane({"show", "--json", std::to_string(chat)}).out
                      << serve->err();
    return done;
  }
};

// `bots say` starts a real turn of the bot's agent for the bot's chat; the
// reply comes back into the chat's messages.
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
    EXPECT_TRUE(replied(chat, "Hello from the scripted model!"));

    // The chat is the bot's, on the bot's agent.
    codec::Value shown = this->shown(chat);
    const codec::Value* meta = shown.find("meta");
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->find("agent")->as_string(), agent);
  }
}

// `groups say` posts to the group's chat: the bots on Claude Code and Codex
// take real turns there, and a reply comes back into the chat's messages.
TEST_F(BotCliAgents, AGroupOfClaudeAndCodexBotsAnswersItsChat) {
  ok({"bots", "create", "Ada", "--agent", "claude"});
  ok({"bots", "create", "Bob", "--agent", "codex"});
  codec::Value crew = ok({"groups", "create", "Crew", "--bots", "ada,bob"});
  ASSERT_TRUE(crew.is_object() && crew.find("group")) << *codec::to_json(crew);

  codec::Value said = ok({"groups", "say", "crew", "greet the user"});
  ASSERT_TRUE(said.is_object()) << *codec::to_json(said);
  EXPECT_EQ(said.find("group")->as_string(), "Crew");
  ASSERT_TRUE(said.find("thread_id") && said.find("thread_id")->is_u64()) << *codec::to_json(said);
  const std::uint64_t chat = said.find("thread_id")->as_u64();
  ASSERT_TRUE(said.find("turns") && said.find("turns")->is_array()) << *codec::to_json(said);
  EXPECT_FALSE(said.find("turns")->as_array().empty()) << *codec::to_json(said);
  EXPECT_TRUE(replied(chat, "Hello from the scripted model!"));

  // The chat is the group's, as `groups show` names it.
  codec::Value group = ok({"groups", "show", "Crew"});
  ASSERT_TRUE(group.is_object() && group.find("thread_id")) << *codec::to_json(group);
  EXPECT_EQ(group.find("thread_id")->as_u64(), chat);

  ChildRun unknown = mirvane({"groups", "say", "nobody", "hi"});
  EXPECT_EQ(unknown.code, 1);
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(unknown.err, "mirvane: group not found: nobody\n");
}

}  // namespace
}  // namespace mirvane
