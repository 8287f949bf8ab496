// Address helpers over the WHATWG parser: references resolved against a
// base address, origin comparison, and the parts the parser keeps to itself.
#pragma once

#include "base/result.h"
#include "base/web_url.h"

#include <string_view>

namespace mirvane::core {

// Resolves a reference (absolute, "//host…", "/path", "?query", "#frag" or
// a relative path) against an absolute base address.
base::Result<base::WebUrl> resolve_web_reference(const base::WebUrl& base, std::string_view reference);

// Scheme, host and port (a missing port counting as the scheme's default)
// agree; addresses without a network origin never count as the same.
bool same_web_origin(const base::WebUrl& a, const base::WebUrl& b);

// A user name or a password is given.
bool web_url_has_credentials(const base::WebUrl& url);
// A fragment is given, an empty one after "#" included.
bool web_url_has_fragment(const base::WebUrl& url);

}  // namespace mirvane::core
