// What one finished turn of a member thread posts into its group chat: the
// bot's answer, its error, or the images it generated; nothing for a
// "[pass]" or an empty turn.
#pragma once

#include "core/model/threads/group_message.h"
#include "core/model/threads/chat_item.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mirvane::core {

struct TurnOutcome {
  std::optional<std::string> text;
  std::optional<std::string> error;
  bool operator==(const TurnOutcome&) const = default;
};

// The final text and the error of the last turn of `items` (the items
// after the last user message).
TurnOutcome turn_outcome(const std::vector<ChatItem>& items);

// The turn's items leave a connector card or an automation prompt.
bool turn_has_cards(const std::vector<ChatItem>& items);

// A reply that says nothing: blank, or "[pass]" in any ASCII case, also
// wrapped in quotes, asterisks, underscores or backticks.
bool is_pass_reply(std::string_view text);

// The outcome of the member turn [start, end) of `items`; empty when the
// bounds are out of range.
TurnOutcome member_turn_outcome(const std::vector<ChatItem>& items, uint64_t start, uint64_t end);

// The group message of the member turn [start, end) of `items`, posted as
// `author`; none when the bounds are out of range or the turn has nothing
// to post (`keep_tool_turns` keeps a turn that only worked with tools).
// A turn that failed is an error message: one that ended in an error after
// some text keeps the text with a mark that it was cut off and the error;
// one without text says no answer came back, with the error.
std::optional<GroupMessage> member_turn_message(const std::vector<ChatItem>& items,
                                                uint64_t thread_id, uint64_t start, uint64_t end,
                                                const std::string& author, bool keep_tool_turns);

// A chat message: author, text and error flag, `at` now (whole seconds),
// nothing else.
GroupMessage new_chat_message(std::optional<std::string> author, std::string text, bool error);

}  // namespace mirvane::core
