// The one line that says what a working agent is doing right now: the
// running tool's text, "Replying…", a thinking headline, the plan step in
// progress, or "Analyzing results…". Pure functions.
#pragma once

#include "core/model/threads/chat_item.h"
#include "desktop/conversation/transcript_turns.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::desktop {

// Up to 68 characters unchanged; a longer text cut to 68, trailing white
// space dropped, and "…".
std::string truncate_status_text(std::string_view text);

// From the items of `last_turn` (newest first); "Working…" without a turn,
// after its end, or when nothing else applies. `folder` shortens paths in
// tool texts.
std::string live_status_text(const std::vector<core::ChatItem>& items,
                             const std::optional<TranscriptTurn>& last_turn,
                             const std::optional<std::filesystem::path>& folder);

}  // namespace mirvane::desktop
