// The bot context of a bot thread's new session, read from the hub's bots
// and groups and their memory files.
#include "core/hub/bot_state/bot_context.h"

#include "base/codec/codec.h"
#include "base/files.h"
#include "core/model/threads/thread_paths.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace mirvane::core {
namespace {

namespace codec = base::codec;

template <class T>
codec::Value record(const T& r) {
  auto v = codec::to_value(r);
  EXPECT_TRUE(v.ok());
  return v.ok() ? std::move(v).value() : codec::Value();
}

// Uses the profile/MEMORY.md layout that the code under test reads. A failed ASSERT leaves only
// this helper, so the test itself would run on.
void write(const base::Result<std::filesystem::path>& dir, const std::string& text) {
  ASSERT_TRUE(dir.ok());
  std::filesystem::create_directories(*dir / "profile");
  ASSERT_TRUE(base::write_file_atomic(*dir / "profile" / "MEMORY.md", text).ok());
}

TEST(BotContext, TheBotsBriefingWithItsGroupWhenAMemberOfAGroupChat) {
  testing::TempHome home;
  HubState s;
  Bot bot;
  bot.id = "b1";
  bot.name = "Ada";
  s.store.bots.push_back(bot);
  Group group;
  group.id = "g1";
  group.name = "Crew";
  group.rules = "take turns";
  s.store.groups.push_back(group);
  write(app_bots_dir("b1"), "likes tea");
  write(app_groups_dir("g1"), "we ship friday");

  // Thread 1 names group g1 and has no bot, which makes it a group chat; thread 2 is Ada's member
  // thread in it and should get both parts.
  Thread chat;
  chat.id = 1;
  codec::Value state = codec::Value::object();
  state.set("group", codec::Value("g1"));
  chat.group = Chat{state};
  Thread member;
  member.id = 2;
  member.bot = "b1";
  member.member_of = 1;
  // Keeps the bot but loses the parent, so the briefing must come without a group.
  Thread alone = member;
  alone.id = 3;
  alone.member_of.reset();
  Thread bots_chat = chat;  // a private chat of a bot is no group chat
  bots_chat.id = 4;
  // The copied state still names g1, so this bot alone must keep the group part out of thread 5's
  // context.
  bots_chat.bot = "b1";
  Thread in_private = member;
  in_private.id = 5;
  in_private.member_of = 4;
  Thread gone_bot = alone;
  gone_bot.id = 6;
  // No stored bot has this id, so the lookup fails and the context must be empty.
  gone_bot.bot = "nobody";
  Thread plain;
  plain.id = 7;
  // Parents are looked up by id in this list, so the chats must be stored too, although no case
  // tests them directly.
  s.store.threads = {chat, member, alone, bots_chat, in_private, gone_bot, plain};

  struct Case {
    const Thread& thread;
    bool briefing, group_part;
  };
  const Case cases[] = {{member, true, true},      {alone, true, false},  {in_private, true, false},
                        {gone_bot, false, false},  {plain, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.thread.id);
    const std::string text = hub_bot_context(s, c.thread);
    if (!c.briefing) {
      EXPECT_EQ(text, "");
      continue;
    }
    EXPECT_EQ(text.rfind("<mirvane-bot>\nYou are \"Ada\"", 0), 0u) << text;
    EXPECT_NE(text.find("<memory>\nlikes tea\n</memory>"), std::string::npos);
    EXPECT_NE(text.find((*app_bots_dir("b1") / "transcripts").string()), std::string::npos);
    // Comparing with the flag checks both ways: the rules must be there for thread 2 and absent
    // for threads 3 and 5.
    EXPECT_EQ(text.find("<group-rules>\ntake turns\n</group-rules>") != std::string::npos, c.group_part);
    EXPECT_EQ(text.find("<group-memory>\nwe ship friday\n</group-memory>") != std::string::npos, c.group_part);
  }
}

}  // namespace
}  // namespace mirvane::core
