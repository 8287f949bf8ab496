// Which coding agent a terminal runs, told from its title.
#pragma once

#include <optional>
#include <string_view>

namespace mirvane::core {

// The id of the first agent (in a fixed order) whose name stands as a whole
// word in `text`, compared in lower case; nothing when none does.
std::optional<std::string_view> agent_kind_in_text(std::string_view text);

}  // namespace mirvane::core
