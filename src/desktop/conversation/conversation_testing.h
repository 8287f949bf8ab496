// Test helpers: transcript items built in one line each.
#pragma once

#include "core/model/threads/chat_item.h"

#include <string>

namespace mirvane::desktop::testing {

inline core::ChatItem user(std::string text) {
  core::UserMessage m;
  m.text = std::move(text);
  return core::ChatItem(std::move(m));
}
inline core::ChatItem reply(std::string text) { return core::ChatItem(core::AssistantItem{std::move(text)}); }
inline core::ChatItem thinking(std::string text) {
  return core::ChatItem(core::ThinkingItem{std::move(text)});
}
// The id is the same in each call, so two of these items differ only by title, detail or status.
inline core::ChatItem tool(std::string title, core::ToolStatus status = core::ToolStatus::Done,
                           std::optional<std::string> detail = std::nullopt) {
  core::ToolItem t;
  t.id = "t";
  t.title = std::move(title);
  t.detail = std::move(detail);
  t.status = status;
  return core::ChatItem(std::move(t));
}
// Passing nullopt gives an approval without a decision. The request id, title and options are
// fixed, so only the decision tells two of these apart.
inline core::ChatItem approval(std::optional<std::string> decision) {
  core::ApprovalItem a;
  a.request_id = "r1";
  a.title = "Run ls";
  a.options = {"allow", "allow_session", "deny"};
  a.decision = std::move(decision);
  return core::ChatItem(std::move(a));
}
// A turn end without a time needs an explicit nullopt, since leaving the argument out sets ms to
// 1200.
inline core::ChatItem turn_end(std::optional<uint64_t> ms = 1200) {
  core::TurnEnd e;
  e.ms = ms;
  return core::ChatItem(std::move(e));
}
// The status is left at ToolItem's own default, while tool() sets one itself.
inline core::ChatItem image_tool(std::vector<std::filesystem::path> images) {
  core::ToolItem t;
  t.id = "g";
  t.title = "Generate image";
  t.images = std::move(images);
  return core::ChatItem(std::move(t));
}

}  // namespace mirvane::desktop::testing
