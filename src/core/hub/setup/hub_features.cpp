/*
 * Connects the runs engine to tasks and bots through function pointers, so the engine needs no
 * include of either.
 */
#include "core/hub/setup/hub_features.h"

#include "core/hub/bots/hub_member_turns.h"
#include "core/hub/tasks/hub_task_runs.h"

namespace mirvane::core {

void hub_install_features(HubState& state) {
  state.turn_hooks.turn_finished = finish_task_run;
  state.turn_hooks.member_turn_end = hub_member_turn_end;
  state.turn_hooks.member_turn_failed = hub_member_turn_failed;
}

}  // namespace mirvane::core
