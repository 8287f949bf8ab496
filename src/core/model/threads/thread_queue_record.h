// What a thread of this device has waiting beside its transcript, as the
// app database keeps it: the prompts queued for it and the turn that was
// running when it was saved. A start after the service died restores the prompts and
// ends that turn with an error.
#pragma once

#include "base/codec/codec.h"
#include "core/model/threads/pending_prompt.h"

#include <optional>
#include <string>
#include <vector>

namespace mirvane::core {

struct ThreadQueueRecord {
  // The thread's own queue, front first.
  std::vector<PendingPrompt> pending;
  // The turn the thread's agent was running.
  std::optional<std::string> open_turn;

  bool empty() const { return pending.empty() && !open_turn; }
  bool operator==(const ThreadQueueRecord&) const = default;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("ThreadQueueRecord", defaulted("pending", &ThreadQueueRecord::pending),
                  defaulted("open_turn", &ThreadQueueRecord::open_turn).omit_if_none());
  }
};

}  // namespace mirvane::core
