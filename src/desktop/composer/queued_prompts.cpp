/*
 * Turns a thread's pending prompts into plain rows for the list to draw, and builds the codec
 * values its controls send back. queued_rows walks the queue from front to back and picks each
 * row's label, thumbnails and controls from the prompt's content and state. The action builders
 * share two helpers: thread_and makes the [thread, x] pair and tagged wraps it under the action's
 * name. Nothing is remembered between calls, so steer_action looks at the queue again when it is
 * called.
 */
#include "desktop/composer/queued_prompts.h"

#include "core/model/i18n/i18n.h"

#include <algorithm>
#include <cstddef>

namespace mirvane::desktop {

namespace codec = base::codec;

namespace {

codec::Value thread_and(uint64_t thread, codec::Value second) {
  codec::Value pair = codec::Value::array();
  pair.push_back(codec::Value(thread));
  pair.push_back(std::move(second));
  return pair;
}

codec::Value tagged(const char* name, codec::Value payload) {
  codec::Value action = codec::Value::object();
  action.set(name, std::move(payload));
  return action;
}

}  // namespace

std::vector<QueuedRow> queued_rows(const std::deque<core::PendingPrompt>& queue, bool can_steer) {
  std::vector<QueuedRow> rows;
  for (const auto& p : queue) {
    QueuedRow row;
    row.turn_id = p.turn_id;
    const std::string& text = p.message.text;
    // Without a newline find gives npos and substr takes the whole text. "first line\r\nsecond"
    // yields "first line\r" here, and the next line drops the "\r" left from the Windows line
    // ending.
    std::string first = text.substr(0, text.find('\n'));
    if (!first.empty() && first.back() == '\r') first.pop_back();
    row.text = first.empty() ? std::string(core::i18n_translate("Image attachment")) : std::move(first);
    const auto& images = p.message.images;
    constexpr size_t kThumbnails = 3;
    // min keeps the end iterator inside the vector: five images give 3 thumbnails and more = 2,
    // two images give 2 and 0. The sizes are unsigned, so they are compared before subtracting; 2
    // - 3 would wrap to a huge count.
    row.thumbnails.assign(images.begin(), images.begin() + static_cast<std::ptrdiff_t>(std::min(images.size(), kThumbnails)));
    row.more = images.size() > kThumbnails ? images.size() - kThumbnails : 0;
    if (const auto* failed = std::get_if<core::PromptState::Failed>(&p.state.state)) {
      row.state = core::i18n_translate("Send failed");
      row.retry_tooltip = failed->reason.empty()
                              ? std::string(core::i18n_translate("Retry queued message"))
                              : core::i18n_translate_fmt("Retry send · {error}", {{"error", failed->reason}});
      row.remove = true;
    } else if (std::holds_alternative<core::PromptState::Waiting>(p.state.state)) {
      row.state = core::i18n_translate("Queued");
      // A steer sends the queue's front; only its row offers one.
      row.steer = can_steer && rows.empty();
      row.remove = true;
    } else if (const auto* accepted = std::get_if<core::PromptAccepted>(&p.state.state); accepted && accepted->queued) {
      row.state = core::i18n_translate("Queued");
    } else {
      row.state = core::i18n_translate("Sending…");
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

codec::Value remove_pending_action(uint64_t thread, const std::string& turn_id) {
  return tagged("RemovePending", thread_and(thread, codec::Value(turn_id)));
}

codec::Value retry_pending_action(uint64_t thread, const std::string& turn_id) {
  return tagged("RetryPending", thread_and(thread, codec::Value(turn_id)));
}

std::optional<codec::Value> steer_action(const std::deque<core::PendingPrompt>* queue, uint64_t thread,
                                         const std::string& turn_id) {
  // The Dispatch value names the thread but no turn, so the id is compared here. Without that, a
  // click on an outdated row could send whichever prompt has reached the front since.
  if (!queue || queue->empty() || queue->front().turn_id != turn_id) return std::nullopt;
  return tagged("Dispatch", thread_and(thread, codec::Value(true)));
}

}  // namespace mirvane::desktop
