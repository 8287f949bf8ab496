// The prompts queued for the shown thread, as the composer lists them: each
// row's first line, its state, and which of remove, retry and steer it
// offers; and the actions those controls send.
#pragma once

#include "base/codec/value.h"
#include "core/model/threads/pending_prompt.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {

struct QueuedRow {
  std::string turn_id;
  // The prompt's first line, or "Image attachment" when that line is
  // empty; translated labels.
  std::string text;
  // "Queued" (waiting, or taken into the agent's own queue), "Sending…"
  // or "Send failed".
  std::string state;
  // The first three attached files, shown as thumbnails, and how many
  // more there are.
  std::vector<std::filesystem::path> thumbnails;
  size_t more = 0;
  // A failed send offers a retry with this tooltip ("Retry send ·
  // {error}", or "Retry queued message" without a reason).
  std::optional<std::string> retry_tooltip;
  // Only the front prompt, while waiting, of a thread that takes prompts
  // mid-turn.
  bool steer = false;
  // Only a prompt still waiting or failed: one on its way cannot be taken
  // back.
  bool remove = false;
  bool operator==(const QueuedRow&) const = default;
};

enum class QueuedControl { Remove, Retry, Steer };

std::vector<QueuedRow> queued_rows(const std::deque<core::PendingPrompt>& queue, bool can_steer);

// {"RemovePending": [thread, turn]} and {"RetryPending": [thread, turn]}.
base::codec::Value remove_pending_action(uint64_t thread, const std::string& turn_id);
base::codec::Value retry_pending_action(uint64_t thread, const std::string& turn_id);
// {"Dispatch": [thread, true]} while the queue's first prompt is still
// `turn_id`; none otherwise.
std::optional<base::codec::Value> steer_action(const std::deque<core::PendingPrompt>* queue, uint64_t thread,
                                               const std::string& turn_id);

}  // namespace mirvane::desktop
