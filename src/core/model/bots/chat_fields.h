// Reading a chat's lists out of its kept JSON value (object or array form):
// its messages, its bots and its member threads.
#pragma once

#include "core/model/bots/chat.h"
#include "core/model/bots/group_message.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace mirvane::core {

// The chat's messages, oldest first; none when they do not read.
std::vector<GroupMessage> chat_messages(const Chat& chat);
// The chat's bot ids in order; the entries that are not texts skipped.
std::vector<std::string> chat_bot_ids(const Chat& chat);
// The chat's member threads by bot id; entries that are not counts skipped.
std::map<std::string, std::uint64_t> chat_members(const Chat& chat);

}  // namespace mirvane::core
