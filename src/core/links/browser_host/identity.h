// The identity every headless page is given: the browser's own user agent
// without its headless markers, and the client hints of a desktop browser of
// the same version. It is the params object of the DevTools command
// Emulation.setUserAgentOverride.
#pragma once

#include "base/codec/value.h"

#include <optional>
#include <string_view>

namespace mirvane::core {

// The override built from the browser's /json/version document; none when
// the document carries no usable "User-Agent".
std::optional<base::codec::Value> browser_user_agent_metadata(const base::codec::Value& version);

// The word after the first `marker` in `text` (leading white space skipped,
// up to the next white space); none when nothing follows.
std::optional<std::string_view> version_after_marker(std::string_view text, std::string_view marker);

}  // namespace mirvane::core
