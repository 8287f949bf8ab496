/*
 * Switches a thread to another agent or model and builds the transcript that brings the current
 * agent up to date. The two functions meet in the thread itself: thread_switch_agent leaves a
 * HandoffItem among the items, and build_handoff_context later prints it as a line and uses the
 * thread's `agent` to look up how far that agent has read.
 */
#include "core/model/threads/handoff.h"

#include "core/model/threads/prompt_context.h"
#include "core/model/threads/text.h"

#include <algorithm>

namespace mirvane::core {

namespace {

// In bytes, for the transcript body alone; the cut mark and the surrounding text come on top.
constexpr std::size_t kBodyLimit = 60000;

std::string_view first_detail_line(std::string_view s) { return first_line(s); }

}  // namespace

void thread_switch_agent(Thread& t, std::string agent, std::optional<std::string> model,
                         std::string from_label, std::string to_label) {
  if (agent == t.agent && model == t.model) return;
  // Must run before `t.agent` is overwritten, since the item records the old agent; `agent` is
  // copied because it is still needed below.
  if (!t.items.empty()) {
    t.items.push_back(HandoffItem{t.agent, std::move(from_label), agent, std::move(to_label)});
  }
  if (agent != t.agent) {
    t.effort.reset();
    t.context.reset();
  }
  t.agent = std::move(agent);
  t.model = std::move(model);
}

std::optional<std::string> build_handoff_context(const Thread& t) {
  std::size_t n = 0;
  if (auto it = t.seen.find(t.agent); it != t.seen.end()) {
    // Clamped while still 64 bits wide, so a count past the end gives an empty range.
    n = static_cast<std::size_t>(std::min<std::uint64_t>(it->second, t.items.size()));
  }
  std::size_t start = n;
  // Searches back from the end, no further than `n`, for the newest fresh user message; with none,
  // the range starts at `n`.
  for (std::size_t i = t.items.size(); i-- > n;) {
    if (auto* u = t.items[i].get<UserMessage>(); u && u->fresh) {
      start = i;
      break;
    }
  }
  std::string body;
  bool has_text = false;
  auto add = [&](std::string line) {
    if (!body.empty()) body += "\n\n";
    body += line;
  };
  for (std::size_t i = start; i < t.items.size(); ++i) {
    const auto& item = t.items[i];
    if (auto* u = item.get<UserMessage>()) {
      add("User: " + user_item_prompt_text(*u));
      has_text = true;
    } else if (auto* a = item.get<AssistantItem>()) {
      add("Assistant: " + a->text);
      has_text = true;
    } else if (auto* tool = item.get<ToolItem>()) {
      std::string line = "[tool " + tool->title;
      if (tool->detail) line += ": " + std::string(first_detail_line(*tool->detail));
      if (tool->status == ToolStatus::Failed) line += " (failed)";
      add(line + "]");
    } else if (auto* h = item.get<HandoffItem>()) {
      add("[switched to " + h->to_label + "]");
    }
  }
  // Tool and switch lines alone are not worth a handoff.
  if (!has_text) return std::nullopt;
  if (body.size() > kBodyLimit) {
    // The oldest text is dropped. The cut moves forward over UTF-8 continuation bytes, so no
    // character is split and the rest stays within the limit.
    std::size_t cut = body.size() - kBodyLimit;
    while (cut < body.size() && (static_cast<unsigned char>(body[cut]) & 0xc0) == 0x80) ++cut;
    body = "\xe2\x80\xa6\n" + body.substr(cut);
  }
  return "Context handoff: this conversation was carried on with another coding agent. Below is "
         "what happened since you last took part, for context; continue from it.\n<transcript>\n" +
         body + "\n</transcript>\n\n";
}

}  // namespace mirvane::core
