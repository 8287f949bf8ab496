/*
 * Splits a URL with libcurl's URL API and copies the pieces into UrlParts, turning a parse failure
 * into an Error that carries libcurl's own text.
 */
#include "base/http/curl/curl_engine.h"

#include <curl/curl.h>

#include <memory>

namespace mirvane::base::http {

Result<UrlParts> curl_split_url(const std::string& text, bool any_scheme) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u) return Error(curl_url_strerror(CURLUE_OUT_OF_MEMORY));
  CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, text.c_str(), any_scheme ? CURLU_NON_SUPPORT_SCHEME : 0);
  if (rc != CURLUE_OK) return Error(curl_url_strerror(rc));
  // libcurl allocates each part it hands out, so the text is copied and the original released with
  // curl_free. A part that can't be read gives nullopt, which scheme and host flatten to "".
  auto part = [&](CURLUPart which) -> std::optional<std::string> {
    char* out = nullptr;
    if (curl_url_get(u.get(), which, &out, 0) != CURLUE_OK || !out) return std::nullopt;
    std::string s(out);
    curl_free(out);
    return s;
  };
  UrlParts parts;
  parts.scheme = part(CURLUPART_SCHEME).value_or("");
  parts.host = part(CURLUPART_HOST).value_or("");
  parts.user = part(CURLUPART_USER);
  parts.password = part(CURLUPART_PASSWORD);
  parts.fragment = part(CURLUPART_FRAGMENT);
  return parts;
}

}  // namespace mirvane::base::http
