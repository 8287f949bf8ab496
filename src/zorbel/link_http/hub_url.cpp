#include "zorbel/link_http/hub_url.h"

#include "base/web_url.h"
#include "zorbel/base_names.h"
#include "zorbel/proxy/proxy.h"

namespace zorbel {

using mirvane::base::Status;

namespace {

std::string_view trim_slashes(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return url;
}

bool starts(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

Error hub_url_error(std::string_view url) {
  return Error("hub url must start with http(s):// or ws(s)://: " + std::string(url));
}

Result<std::string> hub_ws_url(std::string_view url, std::string_view path) {
  std::string_view t = trim_slashes(url);
  std::string out;
  if (starts(t, "https://")) out = "wss://" + std::string(t.substr(8));
  else if (starts(t, "http://")) out = "ws://" + std::string(t.substr(7));
  else if (starts(t, "ws://") || starts(t, "wss://")) out = std::string(t);
  else return hub_url_error(url);
  return out + std::string(path);
}

Result<std::string> http_base_url(std::string_view url) {
  std::string_view t = trim_slashes(url);
  if (starts(t, "wss://")) return "https://" + std::string(t.substr(6));
  if (starts(t, "ws://")) return "http://" + std::string(t.substr(5));
  if (starts(t, "https://") || starts(t, "http://")) return std::string(t);
  return hub_url_error(url);
}

std::string percent_encode(std::string_view text) { return mirvane::base::percent_encode(text); }

Status hub_url_plaintext_check(std::string_view url) {
  if (!starts(url, "ws://") && !starts(url, "http://")) return {};
  auto target = parse_url_target(url);
  if (!target.ok()) return std::move(target).error();
  if (host_is_loopback(target->host)) return {};
  return Error("hub url must use https:// or wss:// unless the hub is on this computer");
}

std::string redact_hub_credentials(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const bool boundary = i > 0 && (text[i - 1] == '?' || text[i - 1] == '&');
    size_t key = 0;
    if (boundary && starts(text.substr(i), "token=")) key = 6;
    else if (boundary && starts(text.substr(i), "code=")) key = 5;
    if (key == 0) {
      out.push_back(text[i++]);
      continue;
    }
    out.append(text.substr(i, key));
    i += key;
    size_t end = i;
    constexpr std::string_view kValueEnd = "&# \t\r\n\"'";
    while (end < text.size() && kValueEnd.find(text[end]) == std::string_view::npos) ++end;
    if (end > i) out.append("***");
    i = end;
  }
  return out;
}

}  // namespace zorbel
