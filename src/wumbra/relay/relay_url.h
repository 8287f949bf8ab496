// The relay's URLs: the base URL made from the server address, relay paths
// resolved against it, WebSocket URLs for relay paths and ticket paths, and
// the percent-encoding of ids inside paths and queries.
//
// Addresses are read and written as browsers do (base/web_url.h). The
// device token and every stream that is not end-to-end encrypted go to the
// relay, so the relay must be reached over TLS: http is accepted only for
// loopback hosts (127.0.0.0/8, ::1, "localhost").
#pragma once

#include "base/web_url.h"
#include "wumbra/relay/relay_error.h"

#include <string>
#include <string_view>

namespace wumbra {

// The server address as an absolute http(s) URL whose path ends in "/".
RelayResult<mirvane::base::WebUrl> relay_base_url(std::string_view server);

// `path` as a reference resolved against `base`: an absolute URL, "//host…",
// an absolute path, a query, a fragment or a relative path (merged with the
// base path up to its last "/"; "." and ".." segments are resolved, "%2F"
// stays as it is).
RelayResult<mirvane::base::WebUrl> relay_join(const mirvane::base::WebUrl& base, std::string_view path);

// The WebSocket URL of a relay path: leading "/" removed, resolved against
// `base` (an absolute URL in `path` replaces it), scheme wss for https and ws
// otherwise. A stream from an https base never falls back to ws, and a ws
// URL must name a loopback host.
RelayResult<mirvane::base::WebUrl> relay_stream_url(const mirvane::base::WebUrl& base,
                                                    std::string_view path);

// Every byte outside A-Z a-z 0-9 "-" "." "_" "~" as %XX (upper case).
std::string percent_encode_component(std::string_view text);

// The request target of an address: its path and query ("/a/b?c").
std::string url_resource(const mirvane::base::WebUrl& u);
// The host and, when the address names one other than its scheme's
// default, the port ("h", "h:8443", "[::1]:7"): a Host header.
std::string url_host_and_port(const mirvane::base::WebUrl& u);

}  // namespace wumbra
