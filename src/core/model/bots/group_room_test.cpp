/*
 * Checks that new rooms start empty with an id and times of their own, and that the caps hold when
 * the library routes a real message. The helpers supply numbered members and a message to
 * everyone.
 */
#include "core/model/bots/group_room.h"

#include "kestun/routing.h"

#include <gtest/gtest.h>

#include <regex>

namespace mirvane::core {
namespace {

std::vector<kestun::Participant> members(int n) {
  std::vector<kestun::Participant> out;
  for (int i = 0; i < n; ++i) {
    kestun::Participant p;
    p.id = "bot_" + std::to_string(i);
    p.name = "Bot" + std::to_string(i);
    out.push_back(p);
  }
  return out;
}

// `@all` addresses the whole room, so only the caps and the number of members can limit who
// answers.
kestun::RoomMessage to_all(const kestun::Room& room) {
  kestun::RoomMessage m;
  m.id = kestun::kestun_new_id("msg");
  m.text = "@all what do you think?";
  m.author = kestun::UserAuthor{};
  m.created_at = room.created_at;
  return m;
}

TEST(GroupRoom, NewRoomsAreEmptyAndStamped) {
  auto a = group_room_new("", {}, {});
  auto b = group_room_new("Team", members(2), {});
  EXPECT_TRUE(std::regex_match(a.id, std::regex("room_[0-9a-f]{12}")));
  // Five characters of prefix and twelve digits.
  EXPECT_EQ(a.id.size(), 17u);
  EXPECT_NE(a.id, b.id);
  EXPECT_EQ(a.name, "");
  EXPECT_TRUE(a.participants.empty());
  EXPECT_TRUE(b.messages.empty());
  EXPECT_EQ(b.participants, members(2));
  EXPECT_EQ(b.created_at, b.updated_at);
  // Not strictly greater, as both rooms may be made within one clock step.
  EXPECT_GE(b.created_at, a.created_at);
  EXPECT_EQ(a.max_targets, 8u);
}

TEST(GroupRoom, AtMostTheCapsOfMembersAnswer) {
  struct Case {
    int members;
    GroupRoomSettings settings;
    uint32_t answering;
  };
  // With 12 members the smaller cap that is set decides; with 5 members a cap of 8 has no effect.
  const Case cases[] = {
      {12, {8, 0}, 8}, {12, {8, 3}, 3}, {12, {8, 20}, 8}, {5, {8, 0}, 5}, {12, {2, 0}, 2},
  };
  for (const auto& c : cases) {
    auto room = group_room_new("Team", members(c.members), c.settings);
    auto d = kestun::route_user_message(room, to_all(room), room.created_at);
    EXPECT_EQ(d.targets.size(), c.answering) << c.members << " " << c.settings.second_cap;
  }
}

}  // namespace
}  // namespace mirvane::core
