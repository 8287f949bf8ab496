#include "core/hub/runs/thread_actions.h"

#include "core/hub/runs/prompt_dispatch.h"
#include "core/hub/runs/prompt_queue.h"
#include "core/hub/runs/thread_control.h"

namespace mirvane::core {

namespace codec = base::codec;

std::optional<HubReply> apply_thread_action(HubState& s, const Action& a, const HubCtx& ctx) {
  using K = Action::Kind;
  switch (a.kind) {
    case K::Enqueue: {
      if (!hub_state_thread(s, a.thread)) return HubReply(std::string("thread is gone"));
      std::string turn_id = enqueue_prompt(s, ctx, a.thread, *a.message);
      hub_emit(ctx, HubEvent::thread_changed(a.thread));
      return HubReply(codec::Value(std::move(turn_id)));
    }
    case K::Dispatch:
      dispatch_prompt(s, ctx, a.thread, a.flag);
      return HubReply(codec::Value());
    case K::RemovePending:
      unqueue_prompt(s, ctx, a.thread, a.text);
      return HubReply(codec::Value());
    case K::RetryPending:
      retry_prompt(s, ctx, a.thread, a.text);
      return HubReply(codec::Value());
    case K::Stop:
      stop_thread_turn(s, ctx, a.thread);
      return HubReply(codec::Value());
    case K::Answer:
      answer_thread_approval(s, ctx, a.thread, a.text, a.text2);
      return HubReply(codec::Value());
    default:
      return std::nullopt;
  }
}

}  // namespace mirvane::core
