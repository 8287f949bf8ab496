/*
 * Cuts a flat item list into turns, sorts each turn's items into shown and work lists, and
 * computes 64-bit keys for the rows drawn from them. `update_transcript_turns` keeps the unchanged
 * leading turns and rebuilds the rest through `split_turn_items`; a full build is the same call
 * with an empty list. The row keys then hash the turn, its items' weights and the row context, so
 * a differing key signals a changed row. Sorting can touch the disk, because
 * `generated_image_paths` may check a file.
 */
#include "desktop/conversation/transcript_turns.h"

#include "base/siphash.h"
#include "base/utf8.h"
#include "core/model/threads/tool_describe.h"

#include <sys/stat.h>

#include <string>

namespace mirvane::desktop {
namespace {

// Feeds values in order into one buffer hashed with SipHash-1-3 (keys 0).
class KeyFeed {
 public:
  // Appends the value's bytes in the machine's own order, so keys are comparable only between
  // machines of the same byte order.
  void u64(uint64_t v) { buf_.append(reinterpret_cast<const char*>(&v), sizeof v); }
  void byte(bool b) { buf_.push_back(b ? 1 : 0); }
  void opt(const std::optional<uint64_t>& v) {
    // The presence byte keeps an absent value apart from a present 0.
    byte(v.has_value());
    if (v) u64(*v);
  }
  void text(std::string_view s) {
    // The length goes first so that neighbouring texts cannot run together: "ab" then "c" differs
    // from "a" then "bc".
    u64(s.size());
    buf_.append(s);
  }
  uint64_t finish() const { return base::siphash(1, 3, 0, 0, buf_); }

 private:
  std::string buf_;
};

bool is_pending_approval(const core::ChatItem& item) {
  const auto* a = item.get<core::ApprovalItem>();
  return a && !a->decision;
}

}  // namespace

std::vector<std::filesystem::path> generated_image_paths(const core::ChatItem& item) {
  const auto* tool = item.get<core::ToolItem>();
  if (!tool || tool->title != "Generate image") return {};
  // Recorded images win and are returned without a disk check; the output text is tried as a path
  // only when there are none.
  if (!tool->images.empty()) return tool->images;
  if (!tool->output) return {};
  const std::filesystem::path p{std::string(base::trim_unicode_space(*tool->output))};
  // A relative path would depend on the process's current folder, so it is refused.
  if (!p.is_absolute() || !core::is_image_file(p)) return {};
  // stat never opens the file, so a FIFO or device named like an image
  // cannot block here; only regular files count.
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return {p};
}

TranscriptTurn split_turn_items(const std::vector<core::ChatItem>& items,
                                std::optional<size_t> user_message,
                                const std::vector<size_t>& turn) {
  TranscriptTurn out;
  out.user_message = user_message;
  // The first TurnEnd supplies the end and the duration; a later one in the same turn is ignored
  // here.
  for (size_t i : turn) {
    if (const auto* end = items[i].get<core::TurnEnd>()) {
      out.end_item = i;
      out.duration_ms = end->ms;
      break;
    }
  }
  std::optional<size_t> last_tool, last_reply;
  // Walks backwards and stops once both are found, so a long turn is usually not scanned in full.
  for (auto it = turn.rbegin(); it != turn.rend() && !(last_tool && last_reply); ++it) {
    if (!last_tool && items[*it].is<core::ToolItem>()) last_tool = *it;
    if (!last_reply && items[*it].is<core::AssistantItem>()) last_reply = *it;
  }
  std::optional<size_t> final_reply;
  // A reply counts as final only after the last tool call. With a reply at 1, a tool at 2 and a
  // reply at 3 it is 3; without the item at 3 there is none, and the reply at 1 goes to the work
  // list.
  if (last_reply && (!last_tool || *last_reply > *last_tool)) final_reply = last_reply;
  for (size_t i : turn) {
    const core::ChatItem& item = items[i];
    // An empty `final_reply` compares unequal to any index, so no separate check is needed.
    const bool shown = i == final_reply || item.is<core::HandoffItem>() ||
                       item.is<core::ErrorItem>() || item.is<core::PlanItem>() ||
                       is_pending_approval(item) || !generated_image_paths(item).empty();
    (shown ? out.shown_items : out.work_items).push_back(i);
  }
  return out;
}

size_t update_transcript_turns(const std::vector<core::ChatItem>& items, size_t first_item,
                               std::vector<TranscriptTurn>& turns) {
  // Keep the turns that lie wholly before the first changed item: a turn
  // ends where the next one's user message starts.
  size_t keep = 0;
  size_t start = 0;
  for (size_t k = 0; k < turns.size(); ++k) {
    // The last turn has no successor and gets SIZE_MAX, which makes the loop stop there: the last
    // turn is rebuilt on each call.
    const size_t next_start =
        k + 1 < turns.size() && turns[k + 1].user_message ? *turns[k + 1].user_message : SIZE_MAX;
    // With user messages at 0, 4 and 9 and a first change at 6, the turn at 0 is kept because 4 is
    // not above 6. The next one stops the loop because 9 is, so rebuilding starts at item 4.
    if (next_start > first_item || next_start >= items.size()) break;
    // The item at the next turn's start must still be its user message.
    if (!items[next_start].is<core::UserMessage>()) break;
    keep = k + 1;
    start = next_start;
  }
  turns.resize(keep);
  std::optional<size_t> user;
  std::vector<size_t> rest;
  // Tells a turn with a user message and nothing after it from no turn at all. Items before the
  // first user message still form a turn, one without a user message.
  bool open = false;
  for (size_t i = start; i < items.size(); ++i) {
    if (items[i].is<core::UserMessage>()) {
      if (open || !rest.empty()) turns.push_back(split_turn_items(items, user, rest));
      user = i;
      rest.clear();
      open = true;
    } else {
      rest.push_back(i);
    }
  }
  if (open || !rest.empty()) turns.push_back(split_turn_items(items, user, rest));
  // The number of turns left untouched, which is also the index of the first rebuilt one.
  return keep;
}

std::vector<TranscriptTurn> transcript_turns(const std::vector<core::ChatItem>& items) {
  std::vector<TranscriptTurn> turns;
  update_transcript_turns(items, 0, turns);
  return turns;
}

// A cheap change measure from lengths and a few scalar values, without hashing the contents; text
// appended to a streaming reply raises it.
uint64_t chat_item_weight(const core::ChatItem& item) {
  return std::visit(
      [](const auto& b) -> uint64_t {
        using B = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<B, core::UserMessage>) {
          return b.text.size() + b.images.size();
        } else if constexpr (std::is_same_v<B, core::ToolItem>) {
          uint64_t w = b.title.size() + (b.detail ? b.detail->size() : 0) +
                       (b.output ? b.output->size() : 0) + (b.code ? b.code->size() : 0) +
                       b.images.size();
          // The large factor makes a status change move the weight by at least 1000003 even when
          // no text changed.
          return w + 1000003ull * static_cast<uint64_t>(b.status);
        } else if constexpr (std::is_same_v<B, core::ApprovalItem>) {
          uint64_t w = b.title.size() + (b.detail ? b.detail->size() : 0);
          // The extra 1 separates an empty decision from none; "allow" adds 1 + 7 * 5 = 36.
          if (b.decision) w += 1 + 7 * b.decision->size();
          return w;
        } else if constexpr (std::is_same_v<B, core::PlanItem>) {
          uint64_t w = b.entries.size();
          for (const auto& e : b.entries) w += e.content.size() + e.status.size() + 4;
          return w;
        } else if constexpr (std::is_same_v<B, core::TurnEnd>) {
          return (b.ms.value_or(0) * 31) ^ b.at.value_or(0);
        } else if constexpr (std::is_same_v<B, core::HandoffItem>) {
          return b.from_label.size() + b.to_label.size();
        } else {
          // The remaining item types must have a `text` member, or this does not compile.
          return b.text.size();
        }
      },
      item.body);
}

uint64_t turn_row_key(size_t k, const TranscriptTurn& turn, bool last,
                      const std::vector<core::ChatItem>& items, const RowContext& ctx) {
  KeyFeed f;
  f.u64(k);
  f.opt(turn.user_message ? std::optional<uint64_t>(*turn.user_message) : std::nullopt);
  // Marks the live turn: the last one, while work goes on and no TurnEnd has been recorded.
  f.byte(last && ctx.working && !turn.end_item);
  f.byte(last);
  f.byte(ctx.running);
  f.byte(ctx.stopping);
  f.opt(turn.end_item ? std::optional<uint64_t>(*turn.end_item) : std::nullopt);
  f.opt(turn.duration_ms);
  // Local threads feed a constant 0, so a change in that revision does not redraw them.
  f.u64(ctx.remote ? ctx.remote_files_revision : 0);
  for (uint64_t r : ctx.revisions) f.u64(r);
  auto feed_item = [&](size_t i) {
    f.u64(i);
    // The variant's index keeps two item types of equal weight apart.
    f.u64(items[i].body.index());
    f.u64(chat_item_weight(items[i]));
  };
  if (turn.user_message) feed_item(*turn.user_message);
  for (size_t i : turn.work_items) feed_item(i);
  for (size_t i : turn.shown_items) feed_item(i);
  return f.finish();
}

uint64_t status_row_key(std::string_view status_text, const RowContext& ctx) {
  KeyFeed f;
  // Takes the slot where `turn_row_key` feeds the row number. The value is 2^64 - 2, far above any
  // real row, so the two kinds of key start from different input.
  f.u64(~uint64_t{0} - 1);
  f.text(status_text);
  for (uint64_t r : ctx.revisions) f.u64(r);
  return f.finish();
}

}  // namespace mirvane::desktop
