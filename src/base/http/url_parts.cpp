/*
 * Hands URL splitting to the program's engine, however that program obtains it.
 */
#include "base/http/url_parts.h"

#include "base/http/transport.h"

namespace mirvane::base::http {

Result<UrlParts> split_url(const std::string& text, bool any_scheme) {
  MIRVANE_TRY(parser, engine());
  return parser->split_url(text, any_scheme);
}

}  // namespace mirvane::base::http
