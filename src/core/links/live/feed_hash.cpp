/*
 * Reduces transcript items to numbers that are cheap to compare: sums of lengths for the
 * signature, FNV-1a for the hashes. `transcript_fingerprint` chains one hash through the items in
 * order, so each step depends on those before it. Devices compare these results, so changing a
 * weight, a tag or the order in which bytes are fed makes equal transcripts look different to a
 * device that still computes the old way.
 */
#include "core/links/live/feed_hash.h"

#include <fmt/format.h>

#include <string>

namespace mirvane::core {

namespace {

std::uint64_t text_len(const std::optional<std::string>& s) { return s ? s->size() : 0; }

// The length of a plan's debug text: [PlanEntry { content: "…", status: "…" }, …].
std::uint64_t plan_debug_len(const std::vector<PlanEntry>& entries) {
  auto quoted_len = [](std::string_view s) {
    std::uint64_t n = 2;
    for (unsigned char c : s) {
      if (c == '"' || c == '\\' || c == '\n' || c == '\r' || c == '\t' || c == '\0') n += 2;
      else if (c < 0x20 || c == 0x7f) n += fmt::format("\\u{{{:x}}}", c).size();
      else n += 1;
    }
    return n;
  };
  constexpr std::string_view kHead = "PlanEntry { content: ";
  constexpr std::string_view kMid = ", status: ";
  constexpr std::string_view kTail = " }";
  std::uint64_t n = 2;  // the brackets
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) n += 2;  // ", "
    // For content "a" and status "done" this adds 21 + 3 + 10 + 6 + 2 = 42, making 44 with the
    // brackets.
    n += kHead.size() + quoted_len(entries[i].content) + kMid.size() +
         quoted_len(entries[i].status) + kTail.size();
  }
  return n;
}

std::uint64_t tool_status_value(ToolStatus s) {
  switch (s) {
    case ToolStatus::Running: return 0;
    case ToolStatus::Done: return 1;
    case ToolStatus::Failed: return 2;
  }
  return 0;
}

// Kind tags of the fingerprint, by the item's variant index (User,
// Assistant, Thinking, Tool, Approval, Plan, TurnEnd, Handoff, Error).
constexpr unsigned char kKindTags[] = {0, 2, 3, 5, 6, 7, 1, 8, 4};

}  // namespace

std::pair<std::uint64_t, std::uint64_t> item_json_hash(const ChatItem& item) {
  auto text = item.serialize();
  if (!text.ok()) return {kFnvOffsetBasis, 0};
  return {fnv1a(*text), text->size()};
}

std::uint64_t item_signature(const ChatItem& item) {
  return std::visit(
      [](const auto& b) -> std::uint64_t {
        using B = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<B, UserMessage>) {
          return b.text.size() + b.images.size();
        } else if constexpr (std::is_same_v<B, AssistantItem> || std::is_same_v<B, ThinkingItem> ||
                             std::is_same_v<B, ErrorItem>) {
          return b.text.size();
        } else if constexpr (std::is_same_v<B, ToolItem>) {
          // The large factor keeps a small change in lengths from cancelling a status change:
          // "Run" with output "ok" is 5 while running and 1000008 when done.
          return b.title.size() + text_len(b.detail) + text_len(b.output) + text_len(b.code) +
                 b.images.size() + 1000003ull * tool_status_value(b.status);
        } else if constexpr (std::is_same_v<B, ApprovalItem>) {
          // The added 1 keeps an empty decision apart from none; "yes" gives 1 + 21 = 22.
          return b.title.size() + text_len(b.detail) + b.options.size() +
                 (b.decision ? 1 + 7ull * b.decision->size() : 0);
        } else if constexpr (std::is_same_v<B, PlanItem>) {
          return b.entries.size() + plan_debug_len(b.entries);
        } else if constexpr (std::is_same_v<B, TurnEnd>) {
          return b.ms.value_or(0) ^ b.at.value_or(0);
        } else {
          // A kind added to the variant stops the build here until it gets its own branch.
          static_assert(std::is_same_v<B, HandoffItem>);
          return b.from_label.size() + b.to_label.size();
        }
      },
      item.body);
}

std::uint64_t transcript_fingerprint(std::span<const ChatItem> items) {
  if (items.empty()) return kFnvOffsetBasis;
  std::uint64_t h = kFnvOffsetBasis;
  for (const auto& item : items) {
    std::uint64_t value = 0;
    // User text is hashed by its bytes, so an edit of equal length still shows; a turn end keeps
    // the value 0, so its times do not count.
    if (const auto* user = item.get<UserMessage>()) {
      h = fnv1a(user->text, h);
      for (const auto& image : user->images) h = fnv1a(image.native(), h);
    } else if (!item.is<TurnEnd>()) {
      value = item_signature(item);
    }
    const char tag = static_cast<char>(kKindTags[item.body.index()]);
    h = fnv1a(std::string_view(&tag, 1), h);
    char le[8];
    // Shifting out the bytes gives the same order on any host.
    for (int i = 0; i < 8; ++i) le[i] = static_cast<char>((value >> (8 * i)) & 0xff);
    h = fnv1a(std::string_view(le, 8), h);
  }
  // `fingerprint_matches` reads a content of 0 as 1, so a hash of 0 is reported the same way.
  return h == 0 ? 1 : h;
}

}  // namespace mirvane::core
