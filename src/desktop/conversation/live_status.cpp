/*
 * Chooses the status line in two passes over the last turn's work, both from the newest item back.
 * The first looks for a running tool call; the second takes the work that came after the newest
 * visible reply. Texts from tools, plans and thoughts go through truncate_status_text, while the
 * fixed phrases are translated.
 */
#include "desktop/conversation/live_status.h"

#include "base/utf8.h"
#include "core/model/i18n/i18n.h"
#include "desktop/conversation/char_prefix.h"
#include "desktop/conversation/reply_shaping.h"
#include "desktop/conversation/thinking_text.h"
#include "desktop/conversation/tool_text.h"
#include "desktop/conversation/turn_work_items.h"

namespace mirvane::desktop {
namespace {

constexpr size_t kStatusChars = 68;

// The trimmed view must lie inside `s`, as the pointer difference counts the leading space: for "
// ab " it is 2, plus 2 for the text, so the first four bytes stay.
std::string_view trim_end(std::string_view s) {
  const std::string_view t = base::trim_unicode_space(s);
  // Keep the leading part as it was; only the end is trimmed.
  return t.empty() ? std::string_view() : s.substr(0, static_cast<size_t>(t.data() - s.data()) + t.size());
}

bool in_progress(std::string_view status) {
  return status == "active" || status == "running" || status == "in_progress";
}

// The text of the plan's first step in progress, when that step has one.
std::optional<std::string> plan_step(const core::PlanItem& plan) {
  for (const core::PlanEntry& e : plan.entries) {
    if (!in_progress(e.status)) continue;
    const std::string_view text = base::trim_unicode_space(e.content);
    // A blank step in progress ends the search of this plan; later steps do not stand in for it.
    if (text.empty()) return std::nullopt;
    return truncate_status_text(text);
  }
  return std::nullopt;
}

}  // namespace

std::string truncate_status_text(std::string_view text) {
  // A byte offset, not a character count; it reaches the text's size when nothing has to be cut.
  const size_t i = char_prefix_end(text, kStatusChars);
  if (i >= text.size()) return std::string(text);
  return std::string(trim_end(text.substr(0, i))) + "…";
}

std::string live_status_text(const std::vector<core::ChatItem>& items,
                             const std::optional<TranscriptTurn>& last_turn,
                             const std::optional<std::filesystem::path>& folder) {
  const std::string working(core::i18n_translate("Working…"));
  if (!last_turn || last_turn->end_item) return working;
  size_t first = 0;
  // Starts after the user's message, held to the list's end; a turn without one starts at 0.
  if (last_turn->user_message) first = std::min(*last_turn->user_message + 1, items.size());

  const std::vector<size_t> work = turn_work_item_indices(items, first, items.size());
  // The newest running tool call, when its text is not empty.
  for (auto i = work.rbegin(); i != work.rend(); ++i) {
    const core::ToolItem* tool = items[*i].get<core::ToolItem>();
    // Finished calls are passed over, so an older call that still runs wins over a newer finished
    // one.
    if (!tool || tool->status != core::ToolStatus::Running) continue;
    const std::optional<std::string_view> detail =
        tool->detail ? std::optional<std::string_view>(*tool->detail) : std::nullopt;
    const ToolItemText t = tool_item_text(tool->title, detail, false, folder);
    const std::string_view trimmed = base::trim_unicode_space(t.text);
    if (!trimmed.empty()) return truncate_status_text(trimmed);
    // Only the newest running call is asked; when its text is blank, the second pass decides.
    break;
  }

  // Work after the newest reply decides; the reply itself, when none does.
  std::optional<size_t> reply;
  // The index runs one past the item looked at, so it can stop at 0 without wrapping. Replies
  // whose bubbles hold only white space are skipped.
  for (size_t i = items.size(); i > first && !reply; --i)
    if (const auto* a = items[i - 1].get<core::AssistantItem>();
        a && !base::trim_unicode_space(reply_bubbles(a->text).str()).empty())
      reply = i - 1;
  for (auto i = work.rbegin(); i != work.rend() && (!reply || *i > *reply); ++i) {
    const core::ChatItem& item = items[*i];
    if (const auto* t = item.get<core::ThinkingItem>()) {
      const std::optional<std::string> headline = thinking_headline(t->text);
      if (!headline) return std::string(core::i18n_translate("Thinking…"));
      return truncate_status_text(std::string(core::i18n_translate("Thought")) + " · " + *headline);
    } else if (item.get<core::ToolItem>()) {
      // This search covers all of the turn's work, also what is older than the reply, until a plan
      // yields a step.
      for (auto p = work.rbegin(); p != work.rend(); ++p) {
        if (const auto* plan = items[*p].get<core::PlanItem>()) {
          if (std::optional<std::string> step = plan_step(*plan)) return *step;
        }
      }
      return std::string(core::i18n_translate("Analyzing results…"));
    } else if (const auto* plan = item.get<core::PlanItem>()) {
      // A plan without a usable step decides nothing, and the loop goes on to older work.
      if (std::optional<std::string> step = plan_step(*plan)) return *step;
    }
  }
  if (reply) return std::string(core::i18n_translate("Replying…"));
  return working;
}

}  // namespace mirvane::desktop
