// The one-line previews of the Bots section's rows: the newest showable
// message of a conversation, and one Markdown message flattened to plain
// text (markers removed, lists numbered inline, images named, HTML tags
// dropped, white space collapsed). Pure functions on UTF-8; lengths count
// Unicode scalar values.
#pragma once

#include "core/model/bots/bot_records.h"
#include "core/model/bots/chat_fields.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::desktop {

// The newest message's preview, cut to 120 characters. With `senders`, a
// bot's message found in `bots` is prefixed by the bot's name and ": ".
std::optional<std::string> group_last_message_preview(const std::vector<core::GroupMessage>& messages,
                                                      const std::vector<core::Bot>& bots, bool senders);

// One Markdown message as plain text on one line; empty for blank input.
std::string markdown_preview_text(std::string_view markdown);

// "**x**" and "~~x~~" replaced by their inner text, where the inner text
// starts and ends with a character other than white space and the marker.
std::string strip_emphasis_markers(std::string_view text);

}  // namespace mirvane::desktop
