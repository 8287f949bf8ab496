// The group-chat library's picture of one group chat: the routing room the
// hub builds from the chat's record, its messages in the library's form,
// and the prompt a member bot gets for its turn.
#pragma once

#include "core/model/bots/bot_records.h"
#include "core/model/threads/group_message.h"
#include "core/model/bots/member_failures.h"
#include "kestun/model.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::core {

// The hub's settings of a room: the most members that answer one message
// and a second cap (0: none).
struct GroupRoomSettings {
  uint32_t member_cap = 8;
  uint64_t second_cap = 0;
};

// Member turns that mentions may start in one round of a group chat.
inline constexpr uint32_t kGroupTurnBudget = 8;

// A new room ("room_" and 12 hex digits, created and updated now, no
// messages) whose routing keeps at most the member cap of answering
// members, and at most the second cap when that is set and smaller.
kestun::Room group_room_new(const std::string& name, std::vector<kestun::Participant> members,
                            const GroupRoomSettings& settings);

// The group's lead: its `lead_bot`, else the first of `bots`.
std::optional<std::string> group_lead(const Group* group, const std::vector<Bot>& bots);

// One participant per bot, in order, with the bot's agent settings and the
// lead role for `lead`.
std::vector<kestun::Participant> group_participants(const std::vector<Bot>& bots,
                                                    const std::optional<std::string>& lead);

// The back-off records as the library's unavailable marks.
kestun::UnavailableMap group_unavailable(const MemberFailures& failures);

// A chat message in the library's form: the user's (no `from`) or the
// bot's, with its error flag, its images as attachments and its time. Its
// id names its `position` in the chat ("msg_<position>"): the ids only tell
// a room's messages apart, and drawing random ones for a long history would
// cost more than the rest of the routing.
kestun::RoomMessage group_message_to_context(const GroupMessage& message, std::size_t position);

// The routing room of a group chat named `name`: its bots as participants
// (the lead marked and preferred), the chat's messages and the failures.
kestun::Room group_room_context(const std::string& name, const Group* group,
                                const std::vector<GroupMessage>& messages, const std::vector<Bot>& bots,
                                const MemberFailures& failures);

struct GroupTurn {
  std::string room;
  const Group* group = nullptr;
  const Bot* me = nullptr;
  std::vector<Bot> bots;
  std::vector<GroupMessage> earlier;
  std::vector<GroupMessage> fresh;
  bool addressed = true;
  bool acting_lead = false;
  std::optional<std::filesystem::path> folder;
};

// The prompt of one member bot's turn in a group chat, as of `now`.
std::string group_turn_prompt(const GroupTurn& turn, const MemberFailures& failures, uint64_t now);

}  // namespace mirvane::core
