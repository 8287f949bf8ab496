/*
 * Forwards three kinds of turn ending to the function pointers kept in the hub state, passing the
 * arguments on unchanged and skipping a pointer that is null.
 */
#include "core/hub/actor/turn_hooks.h"

#include "core/hub/actor/hub.h"

#include <type_traits>
#include <utility>

namespace mirvane::core {

// The header spells this context type out by hand; the build stops here if that spelling and
// HubCtx drift apart.
static_assert(std::is_same_v<TurnHookCtx, HubCtx>);

void hub_turn_finished(HubState& state, const TurnHookCtx& ctx, std::string_view turn_id,
                       std::optional<std::string> error) {
  if (state.turn_hooks.turn_finished) state.turn_hooks.turn_finished(state, ctx, turn_id, std::move(error));
}

void hub_member_turn_ended(HubState& state, const TurnHookCtx& ctx, uint64_t member, uint64_t start) {
  if (state.turn_hooks.member_turn_end) state.turn_hooks.member_turn_end(state, ctx, member, start);
}

void hub_member_turn_not_started(HubState& state, const TurnHookCtx& ctx, uint64_t thread,
                                 const std::string& error) {
  if (state.turn_hooks.member_turn_failed) state.turn_hooks.member_turn_failed(state, ctx, thread, error);
}

}  // namespace mirvane::core
