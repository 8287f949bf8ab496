// Start links in Telegram messages: the token a message opens, if any.
#pragma once

#include <string>
#include <string_view>

namespace jovix::runner {

// The start-link token of a message text: "/start <token>", a bare token, or
// the first "start=lnk_..." inside a deep link (up to "&" or white space).
// A token begins with "lnk_", has at most 64 bytes and holds no white space,
// "&" or "?". Empty when the text opens no link.
std::string extract_start_link_token(std::string_view text);

}  // namespace jovix::runner
