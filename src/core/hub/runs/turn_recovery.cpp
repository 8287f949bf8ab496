/*
 * Turns stored queue records into live run state in two stages. The first works synchronously on
 * the state, closing open turns and moving prompts into each thread's pending queue; the second is
 * a spawned task that walks those queues and dispatches. The stages share nothing but the run
 * state, so the recovery has to come first.
 */
#include "core/hub/runs/turn_recovery.h"

#include "base/net/asio_names.h"
#include "core/hub/runs/prompt_dispatch.h"
#include "core/hub/runs/turn_driver.h"
#include "core/model/i18n/i18n.h"
#include "core/model/rt/local_task.h"
#include "core/model/threads/apply_event.h"

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <vector>

namespace mirvane::core {

std::string service_stopped_text() {
  return i18n_translate_owned("The service stopped during this turn");
}

bool hub_recover_stored_turns(HubState& s) {
  bool changed = false;
  for (auto& [id, queue] : s.store.queues) {
    Thread* t = hub_state_thread(s, id);
    if (!t || t->machine) continue;
    if (queue.open_turn) {
      zorbel::AgentEvent::TurnEnded end;
      end.turn_id = *queue.open_turn;
      end.outcome = zorbel::TurnOutcome::failed;
      end.error = service_stopped_text();
      thread_apply_event(*t, zorbel::AgentEvent{end});
      hub_push_ended(s, id, *queue.open_turn, end.error);
      changed = true;
    }
    if (queue.pending.empty()) continue;
    auto& q = filled(hub_run(s, id).pending);
    for (PendingPrompt& p : queue.pending) {
      // The agent daemon's own queue did not outlive the service either.
      p.state.state = PromptState::Waiting{};
      q.push_back(std::move(p));
    }
  }
  // Records skipped above, whose thread is gone or has a machine, are dropped here too, along with
  // the emptied prompts.
  s.store.queues.clear();
  return changed;
}

void hub_dispatch_recovered_start(const HubCtx& ctx) {
  rt_local_detach(rt_local_spawn(ctx, [](HubCtx ctx) -> asio::awaitable<void> {
    // The hub exists only once the start-up that spawned this has returned.
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    rt_local_ctx_update(ctx, [](HubActor& hub, const HubCtx& c) {
      // The ids are copied out before the first dispatch, so dispatch_prompt is free to change the
      // run map without disturbing a loop over it.
      std::vector<std::uint64_t> threads;
      for (const auto& [id, run] : hub.state.runs)
        if (run.pending && !run.pending->empty() && !hub_thread_machine(hub.state, id))
          threads.push_back(id);
      for (std::uint64_t id : threads) dispatch_prompt(hub.state, c, id, false);
    });
  }));
}

}  // namespace mirvane::core
