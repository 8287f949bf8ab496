// What a refresh takes of a thread record: only the parts its turn usage is
// read from (id, agent, model, times, the ends of turns with their usage and
// the hand-offs), never the transcript.
#pragma once

#include "core/model/threads/thread.h"

namespace mirvane::desktop {

core::Thread usage_thread_copy(const core::Thread& thread);

}  // namespace mirvane::desktop
