/*
 * Reads a transcript item from its tagged JSON form: read_external matches the kind against
 * kChatItemKinds, and the resulting index picks the branch that parses the content into the body.
 * The case numbers follow that table, so both must change together.
 */
#include "core/model/threads/chat_item.h"

namespace mirvane::core {

bool ChatItem::codec_read(base::codec::Value& v, ChatItem& out, base::codec::Ctx& ctx) {
  using namespace base::codec;
  External ext;
  if (!read_external(v, kChatItemKinds, ext, ctx)) return false;
  // The argument is an empty item that fixes the type, so one lambda serves the three text kinds.
  auto text_kind = [&](auto item) {
    if (!external_newtype(ext, item.text, ctx)) return false;
    out.body = std::move(item);
    return true;
  };
  auto struct_kind = [&](auto item) {
    if (!external_struct(ext, item, ctx)) return false;
    out.body = std::move(item);
    return true;
  };
  switch (ext.index) {
    case 0: {
      UserMessage m;
      if (!external_newtype(ext, m, ctx)) return false;
      out.body = std::move(m);
      return true;
    }
    case 1: return text_kind(AssistantItem{});
    case 2: return text_kind(ThinkingItem{});
    case 3: return struct_kind(ToolItem{});
    case 4: return struct_kind(ApprovalItem{});
    case 5: {
      PlanItem plan;
      if (!external_newtype(ext, plan.entries, ctx)) return false;
      out.body = std::move(plan);
      return true;
    }
    case 6: {
      TurnEnd end;
      if (!deserialize_turn_end(ext, end, ctx)) return false;
      out.body = std::move(end);
      return true;
    }
    case 7: return struct_kind(HandoffItem{});
    // Of the nine kinds, only index 8, Error, is left for this branch.
    default: return text_kind(ErrorItem{});
  }
}

}  // namespace mirvane::core
