/*
 * Turns a chat's list of bot ids into avatar members by looking each id up in the mirrored state;
 * both stored forms of a chat end in the same loop.
 */
#include "desktop/shell/chat_avatars.h"

#include "desktop/mirror/mirror_state.h"

namespace mirvane::desktop {

namespace {

std::vector<StackMember> members_of(const MirrorState& state, const base::codec::Value* bots) {
  std::vector<StackMember> out;
  if (!bots || !bots->is_array()) return out;
  for (const base::codec::Value& id : bots->as_array()) {
    if (out.size() == 3) break;
    if (!id.is_string()) continue;
    if (auto bot = mirror_find_bot(state, id.as_string())) out.push_back(StackMember{bot->avatar, bot->id});
  }
  return out;
}

}  // namespace

std::vector<StackMember> group_avatar_members(const MirrorState& state, const core::Chat& chat) {
  if (chat.value.is_object()) return members_of(state, chat.value.find("bots"));
  // The array form, turned into the object form on a copy.
  core::Chat copy = chat;
  // The list found here belongs to `copy`, which lives until the members are built.
  return members_of(state, copy.object().find("bots"));
}

}  // namespace mirvane::desktop
