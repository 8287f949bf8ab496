// What the hub's features do when a thread's turn ends. The runs engine
// tells them through these hooks, so that it names no feature above it:
// tasks finish the run that carried the prompt, a bot's member thread
// answers its chat. The hub's set-up fills them once per hub
// (core/hub/setup/hub_features.h); a hook left empty does nothing (a hub a
// test builds without the features).
//
// Single-thread: the hooks live in HubState and are called inside hub steps.
#pragma once

#include "core/model/rt/local_cell.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace mirvane::core {

struct HubActor;
struct HubEvent;
struct HubState;

// The hub step's context (HubCtx of core/hub/actor/hub.h), spelled out here
// because HubState, which hub.h includes, holds the hooks.
using TurnHookCtx = LocalCtx<HubActor, std::optional<HubEvent>>;

struct TurnHooks {
  // The end of turn `turn_id`, failed with `error` when it has one.
  void (*turn_finished)(HubState&, const TurnHookCtx&, std::string_view turn_id,
                        std::optional<std::string> error) = nullptr;
  // A bot's member thread `member` ended its turn begun at item `start`.
  void (*member_turn_end)(HubState&, const TurnHookCtx&, uint64_t member, uint64_t start) = nullptr;
  // A turn of `thread` that never started, for `error`.
  void (*member_turn_failed)(HubState&, const TurnHookCtx&, uint64_t thread,
                             const std::string& error) = nullptr;
};
static_assert(std::is_trivially_destructible_v<TurnHooks>);

// Each calls its hook of `state.turn_hooks` when it is set.
void hub_turn_finished(HubState& state, const TurnHookCtx& ctx, std::string_view turn_id,
                       std::optional<std::string> error);
void hub_member_turn_ended(HubState& state, const TurnHookCtx& ctx, uint64_t member, uint64_t start);
void hub_member_turn_not_started(HubState& state, const TurnHookCtx& ctx, uint64_t thread,
                                 const std::string& error);

}  // namespace mirvane::core
