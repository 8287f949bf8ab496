/*
 * Compares devices and decides from its characters alone, without a full parse, whether a text is
 * a web address that may be opened.
 */
#include "desktop/surfaces/surface_context.h"

#include <cctype>

namespace mirvane::desktop {

bool same_device(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  // Two absent devices are equal; an absent one never equals a named one.
  if (!a || !b) return !a && !b;
  return *a == *b;
}

bool is_web_url(std::string_view url) {
  auto lower_prefix = [&](std::string_view p) {
    if (url.size() < p.size()) return false;
    for (std::size_t i = 0; i < p.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(url[i])) != p[i]) return false;
    return true;
  };
  std::size_t rest = 0;
  if (lower_prefix("https://")) rest = 8;
  else if (lower_prefix("http://")) rest = 7;
  else return false;
  // A host must follow: "http:///x" and "http://" open nothing.
  if (rest >= url.size()) return false;
  const char c = url[rest];
  if (c == '/' || c == '?' || c == '#' || c == '@' || c == ':') return false;
  // Unsigned, so that bytes from 0x80 up pass instead of comparing as negative.
  for (char ch : url)
    if (static_cast<unsigned char>(ch) < 0x21 || ch == 0x7f) return false;
  return true;
}

}  // namespace mirvane::desktop
