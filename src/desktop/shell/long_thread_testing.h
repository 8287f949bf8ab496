// A long thread of a project and the transcript items a conversation view
// places, for the window tests that open such a thread.
#pragma once

#include "core/model/threads/thread.h"
#include "desktop/conversation/conversation_view.h"

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

namespace mirvane::testing {

// Three turns of a user message, `answers` replies and the turn's end, in
// the project's workspace "ws".
inline core::Thread long_thread(uint64_t id, const std::filesystem::path& project, int answers) {
  core::Thread t;
  t.id = id;
  t.title = "Long";
  t.agent = "codex";
  t.access = core::AccessLevel::full;
  t.updated_at = 1;
  t.project = project;
  t.workspace = "ws";
  for (int turn = 0; turn < 3; ++turn) {
    t.items.emplace_back(core::UserMessage::from_text("ask " + std::to_string(turn)));
    for (int i = 0; i < answers; ++i)
      t.items.emplace_back(core::AssistantItem{"answer " + std::to_string(turn) + "." + std::to_string(i)});
    t.items.emplace_back(core::TurnEnd{std::nullopt, 100u + static_cast<uint64_t>(turn), std::nullopt});
  }
  return t;
}

// The item indexes the conversation's turns place.
inline std::set<size_t> placed_items(const desktop::ConversationView& conversation) {
  std::set<size_t> placed;
  for (const auto& turn : conversation.turns()) {
    if (turn.user_message) placed.insert(*turn.user_message);
    if (turn.end_item) placed.insert(*turn.end_item);
    placed.insert(turn.work_items.begin(), turn.work_items.end());
    placed.insert(turn.shown_items.begin(), turn.shown_items.end());
  }
  return placed;
}

}  // namespace mirvane::testing
