// What the browser's address bar makes of the text typed into it. Only
// web addresses come out: http or https with a host.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mirvane::desktop {

// The typed text trimmed: an http(s) address as typed; a bare host with an
// optional port and path gets http:// for this computer's loopback names
// (localhost, *.localhost, 127.x, [::1], 0.0.0.0) and https:// for any
// other. None for empty text, text with spaces or control characters, and
// any other scheme ("file:///etc", "javascript:…", "ftp://…", "data:…").
std::optional<std::string> browser_address(std::string_view typed);

}  // namespace mirvane::desktop
