/*
 * Turns a range of a member thread's items into the message its group chat shows.
 * member_turn_message checks the bounds, copies the range, lets turn_outcome pick the last turn's
 * text and error, and then settles on an answer, a cut-off answer, a bare error, images, a message
 * without text for tool work, or nothing. The order of the checks matters: text comes before the
 * error, and the error before the images. The message also carries the thread id and the range, so
 * the bounds must be indexes into the thread's own item list.
 */
#include "core/model/bots/member_turn.h"

#include "base/ascii.h"
#include "base/utf8.h"
#include "core/model/i18n/i18n.h"
#include "core/model/tasks/schedule_rules.h"
#include "core/model/threads/thread_paths.h"
#include "core/model/turn_cards/turn_cards.h"

#include <numeric>

namespace mirvane::core {

namespace {

bool is_tool_or_approval(const ChatItem& i) { return i.is<ToolItem>() || i.is<ApprovalItem>(); }

// The turn's last error comes after its last text: the answer stopped
// part way (the stream broke, the agent sent an error, or the user
// stopped it).
bool error_after_text(const std::vector<ChatItem>& turn) {
  // Unset means not seen since the last user message. That message resets both, so an error in an
  // earlier turn cannot mark a later answer as cut off.
  std::optional<size_t> text, error;
  for (size_t i = 0; i < turn.size(); ++i) {
    if (turn[i].is<UserMessage>()) text = error = std::nullopt;
    else if (turn[i].is<AssistantItem>()) text = i;
    else if (turn[i].is<ErrorItem>()) error = i;
  }
  return text && error && *error > *text;
}

}  // namespace

TurnOutcome turn_outcome(const std::vector<ChatItem>& items) {
  // The index just after the last user message; it stays 0 without one, and the whole list then
  // counts as one turn.
  size_t b = 0;
  for (size_t i = items.size(); i > 0; --i)
    if (items[i - 1].is<UserMessage>()) {
      b = i;
      break;
    }
  TurnOutcome out;
  for (size_t i = items.size(); i > b; --i)
    if (const auto* e = items[i - 1].get<ErrorItem>()) {
      out.error = e->text;
      break;
    }
  if (b == items.size()) return out;
  // Only text after the last tool or approval counts as the answer: for user, "a", tool, "b", "c"
  // this becomes 3 and the text is "b\n\nc".
  size_t first_candidate = b;
  for (size_t i = items.size(); i > b; --i)
    if (is_tool_or_approval(items[i - 1])) {
      first_candidate = i;
      break;
    }
  std::string joined;
  bool any = false;
  for (size_t i = first_candidate; i < items.size(); ++i)
    if (const auto* a = items[i].get<AssistantItem>()) {
      if (any) joined += "\n\n";
      joined += a->text;
      any = true;
    }
  // The question is whether an assistant item follows the last tool, not whether it says
  // something: a blank one sets `any`, so earlier text is not brought back.
  if (!any) {
    for (size_t i = items.size(); i > b; --i)
      if (const auto* a = items[i - 1].get<AssistantItem>()) {
        joined = a->text;
        any = true;
        break;
      }
  }
  if (!any) return out;
  auto trimmed = base::trim_unicode_space(joined);
  if (!trimmed.empty()) out.text = std::string(trimmed);
  return out;
}

bool turn_has_cards(const std::vector<ChatItem>& items) {
  // The card finders take item indexes; three items give {0, 1, 2}, the whole list.
  std::vector<size_t> all(items.size());
  std::iota(all.begin(), all.end(), size_t{0});
  return !connector_cards_of_turn(items, all).empty() || !automation_cards_of_turn(items, all).empty();
}

bool is_pass_reply(std::string_view text) {
  std::string_view t = base::trim_unicode_space(text);
  if (t.empty() || base::eq_ignore_ascii_case(t, "[pass]")) return true;
  auto wrap = [](char c) { return c == '"' || c == '\'' || c == '*' || c == '_' || c == '`'; };
  while (!t.empty() && wrap(t.front())) t.remove_prefix(1);
  while (!t.empty() && wrap(t.back())) t.remove_suffix(1);
  return base::eq_ignore_ascii_case(t, "[pass]");
}

GroupMessage new_chat_message(std::optional<std::string> author, std::string text, bool error) {
  GroupMessage m;
  m.from = std::move(author);
  m.text = std::move(text);
  m.error = error;
  m.at = static_cast<uint64_t>(utc_now_secs());
  return m;
}

std::optional<GroupMessage> member_turn_message(const std::vector<ChatItem>& items,
                                                uint64_t thread_id, uint64_t start, uint64_t end,
                                                const std::string& author, bool keep_tool_turns) {
  if (end < start || end > items.size()) return std::nullopt;
  const std::vector<ChatItem> turn(items.begin() + static_cast<std::ptrdiff_t>(start),
                                   items.begin() + static_cast<std::ptrdiff_t>(end));
  TurnOutcome outcome = turn_outcome(turn);
  std::vector<std::filesystem::path> images;
  for (const auto& item : turn) {
    const auto* tool = item.get<ToolItem>();
    if (!tool || tool->status != ToolStatus::Done || tool->title != "Generate image") continue;
    for (const auto& p : tool->images) {
      bool seen = false;
      for (const auto& have : images) seen = seen || paths_equal_normalized(have.string(), p.string());
      if (!seen) images.push_back(p);
    }
  }
  std::string text;
  bool error = false;
  bool cut_off = false;
  if (outcome.text) {
    // A pass wins over generated images and over `keep_tool_turns`.
    if (is_pass_reply(*outcome.text)) return std::nullopt;
    text = *outcome.text;
    // An error that came before the text is one the agent got past, and the answer is posted as a
    // normal message.
    cut_off = outcome.error && error_after_text(turn);
    if (cut_off) {
      text += "\n\n" + i18n_translate_fmt("[The answer was cut off: {error}]", {{"error", *outcome.error}});
      error = true;
    }
  } else if (outcome.error) {
    text = *outcome.error;
    error = true;
  } else if (images.empty()) {
    // Even a kept turn needs a tool, approval or plan item; one with only thinking posts nothing.
    if (!keep_tool_turns && !turn_has_cards(turn)) return std::nullopt;
    bool worked = false;
    for (const auto& item : turn)
      worked = worked || item.is<ToolItem>() || item.is<ApprovalItem>() || item.is<PlanItem>();
    if (!worked) return std::nullopt;
  }
  GroupMessage m = new_chat_message(author, std::move(text), error);
  // A bare error drops the images; a cut-off answer keeps those made before the cut.
  if (!error || cut_off) m.images = std::move(images);
  m.thread = thread_id;
  m.work = Range{start, end};
  return m;
}

TurnOutcome member_turn_outcome(const std::vector<ChatItem>& items, uint64_t start, uint64_t end) {
  if (end < start || end > items.size()) return {};
  return turn_outcome(std::vector<ChatItem>(items.begin() + static_cast<std::ptrdiff_t>(start),
                                            items.begin() + static_cast<std::ptrdiff_t>(end)));
}

}  // namespace mirvane::core
