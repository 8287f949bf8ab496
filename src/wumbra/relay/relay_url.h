// The relay's URLs: the base URL made from the server address, relay paths
// resolved against it, WebSocket URLs for relay paths and ticket paths, and
// the percent-encoding of ids inside paths and queries.
//
// The device token and every stream that is not end-to-end encrypted go to
// the relay, so the relay must be reached over TLS: http is accepted only
// for loopback hosts (127.0.0.0/8, ::1, "localhost").
#pragma once

#include "wumbra/relay/relay_error.h"

#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>

#include <string>
#include <string_view>

namespace wumbra {

// The server address as an absolute http(s) URL whose path ends in "/".
RelayResult<boost::urls::url> relay_base_url(std::string_view server);

// `path` as a relative reference resolved against `base`.
RelayResult<boost::urls::url> relay_join(const boost::urls::url& base, std::string_view path);

// The WebSocket URL of a relay path: leading "/" removed, resolved against
// `base` (an absolute URL in `path` replaces it), scheme wss for https and ws
// otherwise. A stream from an https base never falls back to ws, and a ws
// URL must name a loopback host.
RelayResult<boost::urls::url> relay_stream_url(const boost::urls::url& base, std::string_view path);

// Every byte outside A-Z a-z 0-9 "-" "." "_" "~" as %XX (upper case).
std::string percent_encode_component(std::string_view text);

// 127.0.0.0/8, ::1 or "localhost" (any case).
bool is_loopback_host(const boost::urls::url_view& u);

}  // namespace wumbra
