// The transcript of a group chat of bots as (speaker, text) lines.
#pragma once

#include "core/model/bots/bot_records.h"
#include "core/model/threads/group_message.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mirvane::core {

// In message order, without error messages: "User", "@" + the bot's name,
// or "(removed bot)" for a bot that is no longer in `bots`.
std::vector<std::pair<std::string, std::string>> group_transcript_lines(
    const std::vector<GroupMessage>& messages, const std::vector<Bot>& bots);

}  // namespace mirvane::core
