#include "core/links/browser_host/identity.h"

#include "base/utf8.h"

#include <string>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  size_t at = 0;
  while ((at = s.find(from, at)) != std::string::npos) {
    s.replace(at, from.size(), to);
    at += to.size();
  }
  return s;
}

std::string_view major_part(std::string_view version) { return version.substr(0, version.find('.')); }

// The length of the run of non-white-space characters at the start of `s`.
size_t word_length(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    char32_t c = 0;
    size_t n = base::utf8_decode_at(s, i, c);
    if (n == 0) n = 1;
    if (base::is_unicode_space(c)) break;
    i += n;
  }
  return i;
}

codec::Value brand(std::string_view name, std::string_view version) {
  codec::Value b = codec::Value::object();
  b.set("brand", codec::Value(name));
  b.set("version", codec::Value(version));
  return b;
}

}  // namespace

std::optional<std::string_view> version_after_marker(std::string_view text, std::string_view marker) {
  size_t at = text.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(at + marker.size());
  std::string_view trimmed = base::trim_unicode_space(rest);
  if (trimmed.empty()) return std::nullopt;
  // Only the leading white space goes; the word ends at the next blank.
  rest = text.substr(static_cast<size_t>(trimmed.data() - text.data()));
  return rest.substr(0, word_length(rest));
}

std::optional<codec::Value> browser_user_agent_metadata(const codec::Value& version) {
  const codec::Value* ua_value = version.is_object() ? version.find("User-Agent") : nullptr;
  if (!ua_value || !ua_value->is_string()) return std::nullopt;
  std::string_view trimmed = base::trim_unicode_space(ua_value->as_string());
  if (trimmed.empty()) return std::nullopt;
  std::string ua(trimmed);
  ua = replace_all(std::move(ua), "HeadlessChrome/", "Chrome/");
  ua = replace_all(std::move(ua), "HeadlessChromium/", "Chromium/");
  ua = replace_all(std::move(ua), "HeadlessEdg/", "Edg/");

  std::optional<std::string_view> ua_version = version_after_marker(ua, "Chrome/");
  if (!ua_version) ua_version = version_after_marker(ua, "Chromium/");

  std::optional<std::string> browser_version;
  if (const codec::Value* b = version.find("Browser"); b && b->is_string()) {
    const std::string& text = b->as_string();
    if (size_t slash = text.find('/'); slash != std::string::npos) {
      std::string_view v = base::trim_unicode_space(std::string_view(text).substr(slash + 1));
      if (!v.empty()) browser_version = std::string(v);
    }
  }

  std::string full;
  if (browser_version && (!ua_version || major_part(*browser_version) == major_part(*ua_version)))
    full = *browser_version;
  else if (ua_version)
    full = std::string(*ua_version);
  else
    full = "135.0.0.0";
  const std::string major(major_part(full));

  std::optional<std::string> edge_full;
  if (auto e = version_after_marker(ua, "Edg/")) edge_full = std::string(*e);

  std::string_view platform = "Linux x86_64", hint_platform = "Linux", platform_version = "6.6.0";
  if (ua.find("Macintosh") != std::string::npos || ua.find("Mac OS X") != std::string::npos) {
    platform = "MacIntel";
    hint_platform = "macOS";
    platform_version = "15.0.0";
  } else if (ua.find("Windows") != std::string::npos) {
    platform = "Win32";
    hint_platform = "Windows";
    platform_version = "15.0.0";
  } else if (ua.find("aarch64") != std::string::npos) {
    platform = "Linux aarch64";
  }

  codec::Value brands = codec::Value::array();
  codec::Value full_list = codec::Value::array();
  if (edge_full) {
    brands.push_back(brand("Microsoft Edge", major_part(*edge_full)));
    full_list.push_back(brand("Microsoft Edge", *edge_full));
  } else {
    brands.push_back(brand("Google Chrome", major));
    full_list.push_back(brand("Google Chrome", full));
  }
  brands.push_back(brand("Chromium", major));
  full_list.push_back(brand("Chromium", full));
  brands.push_back(brand("Not-A.Brand", "24"));
  full_list.push_back(brand("Not-A.Brand", "24.0.0.0"));

  codec::Value meta = codec::Value::object();
  meta.set("brands", std::move(brands));
  meta.set("fullVersionList", std::move(full_list));
  meta.set("fullVersion", codec::Value(full));
  meta.set("platform", codec::Value(hint_platform));
  meta.set("platformVersion", codec::Value(platform_version));
  meta.set("architecture", codec::Value("x86"));
  meta.set("model", codec::Value(""));
  meta.set("mobile", codec::Value(false));
  meta.set("bitness", codec::Value("64"));
  meta.set("wow64", codec::Value(false));

  codec::Value out = codec::Value::object();
  out.set("userAgent", codec::Value(ua));
  out.set("platform", codec::Value(platform));
  out.set("userAgentMetadata", std::move(meta));
  return out;
}

}  // namespace mirvane::core
