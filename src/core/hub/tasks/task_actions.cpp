/*
 * Maps the four task actions onto the hub's task functions and answers them with an empty value.
 */
#include "core/hub/tasks/task_actions.h"

#include "core/hub/tasks/hub_task_runs.h"

namespace mirvane::core {

std::optional<HubReply> apply_task_action(HubState& s, const Action& a, const HubCtx& ctx) {
  using K = Action::Kind;
  switch (a.kind) {
    case K::SaveTask:
      hub_task_save(s, ctx, *a.task);
      break;
    case K::DeleteTask:
      hub_task_delete(s, ctx, a.text);
      break;
    case K::EnableTask:
      hub_task_set_enabled(s, ctx, a.text, a.flag);
      break;
    case K::RunTask:
      hub_task_run_now(s, ctx, a.text);
      break;
    default:
      // No reply means the action is of another kind and nothing was changed, so the caller can
      // still handle it elsewhere.
      return std::nullopt;
  }
  return HubReply(base::codec::Value());
}

}  // namespace mirvane::core
