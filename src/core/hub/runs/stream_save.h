// Saving a running turn as it streams. The items an agent's events changed
// or added are counted per thread (text growing in one item counts it
// once); the threads are saved once one of them has kStreamSaveItems items
// waiting, and otherwise at most kStreamSaveEvery after the first change
// that waits. A crash of the service loses at most that window of a turn.
//
// Runs inside a hub step.
#pragma once

#include "core/hub/actor/hub.h"

#include <chrono>
#include <cstddef>

namespace mirvane::core {

inline constexpr std::chrono::milliseconds kStreamSaveEvery{250};
inline constexpr std::size_t kStreamSaveItems = 64;

// Counts one streamed change of `thread`'s transcript (marked with
// hub_stream_mark_changed): saves the changed threads now
// (save_stream_changes) when `thread` has kStreamSaveItems items waiting,
// else makes sure a save follows within kStreamSaveEvery.
// A save of every thread in between takes the count along
// (save_desktop_changes, save_thread_changes).
void hub_stream_changed(HubState& state, const HubCtx& ctx, uint64_t thread);

}  // namespace mirvane::core
