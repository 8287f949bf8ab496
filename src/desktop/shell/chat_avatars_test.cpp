/*
 * Checks which bots a group avatar shows, and in what order, against a state that knows four bots.
 * Each case runs on a chat in object form and again in array form, and both must give the same
 * keys.
 */
#include "desktop/shell/chat_avatars.h"

#include "core/model/bots/bot_records.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

core::Chat chat_with(const std::vector<std::string>& bots, bool array_form) {
  base::codec::Value list = base::codec::Value::array();
  for (const auto& b : bots) list.push_back(base::codec::Value(b));
  core::Chat chat;
  if (!array_form) {
    chat.value.set("bots", std::move(list));
    return chat;
  }
  // group, bots, messages, members, seen, folder, topics, new_topic,
  // last_question_by.
  chat.value = base::codec::Value::array();
  chat.value.push_back(base::codec::Value("g1"));
  chat.value.push_back(std::move(list));
  // Seven nulls after the id and the bots bring the array to its nine places.
  for (int i = 0; i < 7; ++i) chat.value.push_back(base::codec::Value());
  return chat;
}

TEST(GroupAvatarMembers, KnownBotsInChatOrderAtMostThree) {
  MirrorState state;
  for (const char* id : {"b1", "b2", "b3", "b4"}) {
    core::Bot bot;
    bot.id = id;
    bot.name = std::string("Bot ") + id;
    bot.avatar = std::string("mascot:cat:") + id;
    state.store.bots.push_back(core::record_value(bot));
  }
  // In the last case b4, b1 and b3 fill the three places, so b2 is left out though the state knows
  // it.
  struct Case {
    std::vector<std::string> bots;
    std::vector<std::string> keys;
  } cases[] = {
      {{}, {}},
      {{"gone"}, {}},
      {{"b2"}, {"b2"}},
      // A deleted member is skipped and a later one takes its place.
      {{"b4", "gone", "b1", "b3", "b2"}, {"b4", "b1", "b3"}},
  };
  for (bool array_form : {false, true})
    for (const auto& c : cases) {
      std::vector<std::string> keys;
      for (const StackMember& m : group_avatar_members(state, chat_with(c.bots, array_form))) {
        keys.push_back(m.key);
        // Each avatar was made from its bot's id, so this catches a key paired with another bot's
        // picture.
        EXPECT_EQ(m.avatar, "mascot:cat:" + m.key);
      }
      EXPECT_EQ(keys, c.keys) << c.bots.size() << (array_form ? " array" : " object");
    }
}

}  // namespace
}  // namespace mirvane::desktop
