// The interactive surface's page files and the messages its pages post:
// the cache file name of a page, the file URL the web view loads, and the
// strict decoder of a posted message.
#pragma once

#include "core/model/ui_cards/card_page.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::desktop {

// "gui-" + the page's SipHash-1-3 (keys 0, over the text and one 0xFF
// byte) as 16 lower-case hex digits + ".html": equal pages share a file.
std::string generative_ui_page_name(std::string_view html);

// "file://" + the absolute path with every byte outside the unreserved
// set and "/" percent-encoded; none for a relative or empty path.
std::optional<std::string> file_url_of(const std::filesystem::path& path);

// One message of a page: a JSON object of exactly two string members,
// `type` ("submit", "copy" or "open_url") and that type's field
// (`payload`, `text` or `url`), with only white space after it. Anything
// else is none.
std::optional<core::BridgeMessage> decode_page_message(std::string_view text);

}  // namespace mirvane::desktop
