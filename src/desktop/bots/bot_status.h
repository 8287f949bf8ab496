// The one status line of a working bot's live block: what its running tool
// does ("Running tests", "Reading main.rs"), "Replying…", the title of its
// reasoning step, the plan step in progress. Pure functions; lengths count
// Unicode scalar values.
#pragma once

#include "core/model/threads/chat_item.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::desktop {

// Never empty; "Thinking…" when nothing else decides.
std::string bot_status_text(const std::vector<core::ChatItem>& items);

// The content, trimmed, of the first entry that is "active", "running" or
// "in_progress"; none when there is none or it is blank.
std::optional<std::string> active_plan_step(const std::vector<core::PlanEntry>& entries);

// At most `n` characters unchanged; longer ones cut to `n`, trailing white
// space dropped, and "…".
std::string clip_with_ellipsis(std::string_view text, std::size_t n);

// The last component of a path-like word; none for an empty one, a root,
// "..", "~" or ".".
std::optional<std::string> path_tail_name(std::string_view word);

}  // namespace mirvane::desktop
