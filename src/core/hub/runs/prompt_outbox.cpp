/*
 * Keeps the shown queue and note of a remotely run thread in step with its outbox, and delivers
 * outbox prompts to the owning device. A send marks the outbox entry first, then rebuilds the
 * queue and the note from it, since both are derived copies. The delivery runs on the agent
 * runtime, and its reply returns through a local task to a hub update, the only point where the
 * task touches hub state.
 */
#include "core/hub/runs/prompt_outbox.h"

#include "base/net/asio_names.h"
#include "core/hub/actor/hub_live.h"
#include "core/hub/runs/prompt_delivery.h"
#include "core/model/rt/local_task.h"
#include "core/model/threads/thread_copies.h"
#include "core/links/zorbel_bridge/client.h"

#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <algorithm>

namespace mirvane::core {

void hub_sync_pending_queue(HubState& s, std::uint64_t thread) {
  std::deque<PendingPrompt> queue;
  if (auto* it = hub_run_get(s, thread, &ThreadRun::remote_pending))
    for (const auto& p : *it) queue.push_back(prompt_from_pending(p));
  const std::size_t reported = queue.size();
  if (auto* it = hub_run_get(s, thread, &ThreadRun::outbox))
    for (const auto& p : *it) {
      // Only the first `reported` entries are searched, so outbox prompts are compared with the
      // owner's and not with each other. A count is kept because push_back invalidates deque
      // iterators. With b reported and a, b in the outbox, the result is b, a.
      const bool listed = std::any_of(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(reported),
                                      [&](const PendingPrompt& q) { return q.turn_id == p.turn_id; });
      if (!listed) queue.push_back(p);
    }
  if (queue.empty()) hub_run_reset(s, thread, &ThreadRun::pending);
  else hub_run(s, thread).pending = std::move(queue);
}

std::optional<std::string> outbox_failure_note(const HubState& s, std::uint64_t thread) {
  auto* it = hub_run_get(s, thread, &ThreadRun::outbox);
  if (!it) return std::nullopt;
  for (const auto& p : *it)
    if (const auto* f = std::get_if<PromptState::Failed>(&p.state.state))
      return fmt::format("threads.prompt on another device failed: {}", f->reason);
  return std::nullopt;
}

// A current failure replaces whatever note is there. With none left, the note is cleared only if
// it still equals `before`, so a note set for another reason survives.
void refresh_outbox_note(HubState& s, std::uint64_t thread, const std::optional<std::string>& before) {
  if (auto now = outbox_failure_note(s, thread)) {
    hub_run(s, thread).note = std::move(*now);
    return;
  }
  if (!before) return;
  if (auto* it = hub_run_get(s, thread, &ThreadRun::note); it && *it == *before)
    hub_run_reset(s, thread, &ThreadRun::note);
}

void hub_send_pending_prompt(HubState& s, const HubCtx& ctx, std::uint64_t thread,
                             const std::string& device, const std::string& turn_id) {
  const Thread* t = hub_state_thread(s, thread);
  if (!t) return;
  auto* box = hub_run_get(s, thread, &ThreadRun::outbox);
  if (!box) return;
  auto entry = std::find_if(box->begin(), box->end(),
                            [&](const PendingPrompt& p) { return p.turn_id == turn_id; });
  if (entry == box->end()) return;
  // Read before the state changes: Sending overwrites the failure reason, and the old note could
  // no longer be recognised.
  const auto before = outbox_failure_note(s, thread);
  entry->state.state = PromptState::Sending{};
  Thread meta = thread_without_items(*t);
  // The owner receives the thread as its own, without the device fields that mark it remote here.
  meta.machine.reset();
  meta.machine_name.reset();
  UserMessage message = entry->message;
  hub_sync_pending_queue(s, thread);
  refresh_outbox_note(s, thread, before);
  // The task outlives this step, so it holds copies and ids, never `t` or `entry`.
  rt_local_detach(rt_local_spawn(
      ctx, [thread, device, turn_id, meta = std::move(meta),
            message = std::move(message)](HubCtx c) mutable -> asio::awaitable<void> {
        // The attachments and the call wait on the agent runtime, not on
        // the hub's thread.
        auto rx = agent_bridge_spawn<HubReply>(
            [device, turn_id, meta = std::move(meta),
             message = std::move(message)]() -> asio::awaitable<HubReply> {
              auto r = co_await deliver_prompt_elsewhere(device_call_default(),
                                                         attachment_sender_default(), device,
                                                         meta, turn_id, message);
              co_return r;
            });
        auto outcome = co_await rx.async_receive(asio::use_awaitable);
        // A failed receive becomes an error reply, so the hub still hears of this attempt.
        HubReply reply = outcome ? std::move(*outcome) : HubReply(std::string(kAgentRuntimeStopped));
        (void)rt_local_ctx_update(c, [&](HubActor& hub, const HubCtx& hc) {
          hub_prompt_delivered(hub, hc, thread, turn_id, reply);
        });
      }));
}

}  // namespace mirvane::core
