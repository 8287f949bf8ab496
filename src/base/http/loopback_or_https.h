// Where a request that carries a token may go: https anywhere, or plain
// http to this computer only. The address is checked before the request is
// made, and for plain http every resolved address is checked again right
// before the connection (Request::admit), so a "localhost" that resolves
// elsewhere is refused too.
#pragma once

#include <sys/socket.h>

#include <string_view>

namespace mirvane::base::http {

// Whether an address may carry a token: https with a host, or http to this
// computer (127.0.0.0/8, ::1, localhost).
bool https_or_loopback(std::string_view address);

// A resolved address on this computer (127.0.0.0/8, ::1): the connection
// check of plain-http requests.
bool is_loopback_address(const sockaddr* address);

}  // namespace mirvane::base::http
