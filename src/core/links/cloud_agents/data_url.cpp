/*
 * Splits a data URL at its first comma, reads the header for the media type and the base64 marker,
 * then strips white space from the payload and decodes it under two size bounds.
 */
#include "core/links/cloud_agents/data_url.h"

#include "base/ascii.h"
#include "base/base64.h"
#include "base/utf8.h"

#include <algorithm>

namespace mirvane::core {

std::optional<std::pair<std::string, std::string>> decode_data_url(std::string_view text) {
  const std::string_view t = base::trim_unicode_space(text);
  if (!t.starts_with("data:")) return std::nullopt;
  const size_t comma = t.find(',', 5);
  if (comma == std::string_view::npos) return std::nullopt;
  const std::string_view header = t.substr(5, comma - 5);
  const std::string_view payload = t.substr(comma + 1);
  std::string media;
  bool base64 = false;
  size_t start = 0;
  // The first part is taken as the media type whatever it says, so "data:base64,QQ==" has no
  // marker and is turned down.
  for (bool first = true;; first = false) {
    const size_t semi = header.find(';', start);
    const std::string_view part =
        base::trim_unicode_space(header.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start));
    if (first) media = base::ascii_lower(part);
    else if (base::eq_ignore_ascii_case(part, "base64")) base64 = true;
    if (semi == std::string_view::npos) break;
    start = semi + 1;
  }
  if (!base64 || media.empty()) return std::nullopt;
  std::string clean;
  // One above the limit, because the length is checked after the character is added.
  clean.reserve(std::min(payload.size(), kDataUrlPayloadLimit + 1));
  for (char c : payload) {
    if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ') continue;
    clean += c;
    if (clean.size() > kDataUrlPayloadLimit) return std::nullopt;
  }
  if (clean.empty()) return std::nullopt;
  auto bytes = base::base64_decode(clean);
  // 34,952,540 characters without padding would give 26,214,405 bytes, so the bound on the payload
  // does not replace this one.
  if (!bytes || bytes->empty() || bytes->size() > kProducedFileLimit) return std::nullopt;
  return std::make_pair(std::move(media), std::move(*bytes));
}

}  // namespace mirvane::core
