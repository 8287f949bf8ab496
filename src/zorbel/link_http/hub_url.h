// The addresses of a hub: its WebSocket address and HTTP base from the
// configured URL, the query encoding of credentials, the rule that keeps
// plaintext links on this computer, and the masking of credentials in any
// text that is printed or returned.
#pragma once

#include "base/error.h"
#include "base/result.h"

#include <string>
#include <string_view>

namespace zorbel {

// "hub url must start with http(s):// or ws(s)://: <url as given>".
mirvane::base::Error hub_url_error(std::string_view url);

// Trailing "/" removed, "https://" -> "wss://", "http://" -> "ws://",
// ws(s) kept (exact lower-case prefixes), then `path` appended.
mirvane::base::Result<std::string> hub_ws_url(std::string_view url, std::string_view path);

// The other direction: "wss://" -> "https://", "ws://" -> "http://",
// http(s) kept; trailing "/" removed.
mirvane::base::Result<std::string> http_base_url(std::string_view url);

// Each byte of the UTF-8 form, A-Z a-z 0-9 - . _ ~ copied, every other
// byte as "%XX" (upper-case hexadecimal).
std::string percent_encode(std::string_view text);

// A ws:// or http:// hub carries its token and takes commands in the
// clear: allowed only when its host is this computer (host_is_loopback). An
// address that does not parse (a port out of range among them) is the
// parse's error. TLS schemes are always allowed here; other schemes are left
// to hub_ws_url / http_base_url.
mirvane::base::Status hub_url_plaintext_check(std::string_view url);

// `text` with the value of every "token=" and "code=" query parameter
// (after "?" or "&") replaced by "***".
std::string redact_hub_credentials(std::string_view text);

}  // namespace zorbel
