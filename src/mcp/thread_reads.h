// Reading threads through the service for the thread tools: one thread's
// feed update, the thread list, the transcript text and the wait for one
// turn to end.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/live/feed_records.h"
#include "mcp/services.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::mcp {

// `threads.fetch`; "no thread <id> there" for a null reply.
base::Result<core::Update> thread_fetch(const Services& s, const Device& device, uint64_t id);

// "running", "queued", "background" or "idle".
std::string thread_state_label(const core::Live& live);

// The transcript as text: user messages, assistant texts, tool titles,
// hand-offs and errors.
std::string thread_format_text(const std::vector<core::ChatItem>& items);

// The thread summaries of `threads.changes`, newest first; settled threads
// only with `all`.
base::Result<base::codec::Value> thread_list(const Services& s, const Device& device, bool all);

struct TurnOutcome {
  bool timed_out = false;
  std::string reply;
  std::optional<std::string> error;
};

// Polls the thread every `every` until the turn has ended, its prompt
// failed, `limit` has passed (`timed_out`) or `cancel` is set (an error).
base::Result<TurnOutcome> thread_wait_for_turn(const Services& s, const Device& device,
                                               uint64_t id, const std::string& turn_id,
                                               std::chrono::milliseconds limit,
                                               std::chrono::milliseconds every,
                                               const CancelToken& cancel);

}  // namespace mirvane::mcp
