// Token use of the program's own thread turns, one event per finished turn
// that reported usage.
#pragma once

#include "core/model/threads/thread.h"
#include "core/links/usage/usage_records.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace mirvane::core {

// Events of `threads` at or after `since`, in thread then item order, each
// under the lower-cased base agent that ran the turn. Turns of an agent in
// `skip` are left out (the session files already counted them).
std::vector<UsageEvent> thread_turn_usage(const std::vector<Thread>& threads,
                                          const std::set<std::string>* skip, int64_t since);

}  // namespace mirvane::core
