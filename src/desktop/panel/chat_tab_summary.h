// What a chat tab shows for its conversation: the title, what identifies
// it (its agent, its bot or its group chat) and whether work goes on in
// it, read from the mirrored hub state. Pure: it changes nothing.
#pragma once

#include "desktop/mirror/mirror_state.h"

#include <cstdint>
#include <string>
#include <variant>

namespace mirvane::desktop {

enum class ChatTabKind { Empty, Thread };

struct ChatTabAgent {
  std::string agent;
  bool operator==(const ChatTabAgent&) const = default;
};
struct ChatTabBot {
  std::string id;
  std::string avatar;
  bool operator==(const ChatTabBot&) const = default;
};
struct ChatTabGroup {
  uint64_t thread = 0;
  bool operator==(const ChatTabGroup&) const = default;
};
using ChatTabIdentity = std::variant<std::monostate, ChatTabAgent, ChatTabBot, ChatTabGroup>;

struct ChatTabSummary {
  ChatTabKind kind = ChatTabKind::Empty;
  uint64_t thread_id = 0;
  std::string title;
  ChatTabIdentity identity;
  bool working = false;
  bool operator==(const ChatTabSummary&) const = default;
};

// An empty tab or a thread the state does not hold: "New thread" and no
// identity. A bot's own chat (the bot still known) goes by the bot's name;
// a group chat without a bot by its group's name, else the stored title;
// both work while their turn or any of their bots runs. Any other thread
// is its agent's, under its display title.
ChatTabSummary chat_tab_summary(ChatTabKind kind, uint64_t id, const MirrorState& state);

}  // namespace mirvane::desktop
