#include "desktop/surfaces/browser_address.h"

#include "core/links/browser_host/discovery.h"
#include "desktop/surfaces/surface_context.h"

#include <cctype>

namespace mirvane::desktop {

namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// "name:" at the start where the name is a scheme's (a letter, then
// letters, digits, "+", "-", "."), unless all that follows the colon up to
// the path is a port number ("localhost:3000/x").
bool starts_with_scheme(std::string_view s) {
  const auto colon = s.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  if (!std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  std::size_t i = colon + 1;
  std::size_t digits = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
  const bool port = digits > 0 && (i == s.size() || s[i] == '/' || s[i] == '?' || s[i] == '#');
  return !port;
}

}  // namespace

std::optional<std::string> browser_address(std::string_view typed) {
  const std::string_view text = trimmed(typed);
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::nullopt;
  std::string url;
  if (starts_with_scheme(text)) {
    url = std::string(text);
  } else {
    const std::string plain = "http://" + std::string(text);
    url = core::is_loopback_web_url(plain) ? plain : "https://" + std::string(text);
  }
  if (!is_web_url(url)) return std::nullopt;
  // The scheme as browsers write it.
  const auto sep = url.find("://");
  for (std::size_t i = 0; i < sep; ++i)
    url[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(url[i])));
  return url;
}

}  // namespace mirvane::desktop
