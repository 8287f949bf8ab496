// What a click on a link in a bot's bubble does. Bubbles come from bots,
// and bots read what IM users and other bots write: a link opens only as a
// web page (http, https) or as a file in the window's own side surfaces;
// every other scheme (mail, custom handlers, javascript, data) is refused
// without asking. A local file opens only when it is a regular file or a
// folder, so a pipe or a device is never read.
#pragma once

#include "desktop/conversation/reply_links.h"

#include <filesystem>
#include <optional>

namespace mirvane::desktop {

// The conversation view's choice for the link, narrowed as above.
LinkChoice bot_reply_link(const QString& link, const std::optional<std::filesystem::path>& folder, bool remote);

// A local file of that kind may be opened from a bubble.
bool bot_link_file_openable(std::filesystem::file_type type);

}  // namespace mirvane::desktop
