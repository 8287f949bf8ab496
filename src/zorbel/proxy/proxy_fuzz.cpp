// libFuzzer target: the readers of outside text on the way to a hub: a URL's
// target, a proxy URL, a proxy's reply head and a NO_PROXY list, all from the
// input. None may fault; a proxy's address never carries its user info, a
// refusal quotes only valid UTF-8, and a loopback host is never proxied.
#include "base/utf8.h"
#include "zorbel/proxy/proxy.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto target = zorbel::parse_url_target(text);
  if (target.ok() && target->host.find('@') != std::string::npos) __builtin_trap();

  auto proxy = zorbel::parse_proxy_url(text);
  if (proxy.ok() && proxy->address.find('@') != std::string::npos) __builtin_trap();

  auto reply = zorbel::proxy_reply_check(text, "proxy.test:3128");
  if (!reply.ok() && !mirvane::base::is_valid_utf8(reply.error().full())) __builtin_trap();

  const std::string list(text);
  const zorbel::EnvLookup env = [&list](const std::string& name) -> std::optional<std::string> {
    if (name == "HTTPS_PROXY" || name == "HTTP_PROXY") return std::string("http://proxy.test:3128");
    if (name == "NO_PROXY") return list;
    return std::nullopt;
  };
  for (const char* host : {"127.0.0.1", "localhost", "::1"}) {
    if (zorbel::proxy_for_target(zorbel::UrlTarget{host, 443, true}, env)) __builtin_trap();
  }
  auto via = zorbel::proxy_for_target(zorbel::UrlTarget{"hub.test", 443, true}, env);
  if (via && *via != "http://proxy.test:3128") __builtin_trap();
  if (target.ok()) (void)zorbel::proxy_for_target(*target, env);
  return 0;
}
