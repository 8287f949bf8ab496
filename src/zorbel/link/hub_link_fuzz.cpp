// libFuzzer target: one `hubs` entry of the daemon configuration as
// `hub_link_read` takes it, the addresses made from its url, and the masking
// of credentials in printed texts. A record that reads writes back to a
// record equal to it; the address forms agree with each other; masking is
// stable and leaves no token value behind.
#include "zorbel/hub_link.h"
#include "zorbel/link_http/hub_url.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  namespace codec = mirvane::base::codec;

  const std::string masked = zorbel::redact_hub_credentials(text);
  if (zorbel::redact_hub_credentials(masked) != masked) __builtin_trap();
  const std::string secret = zorbel::percent_encode(text);
  const std::string query = "wss://hub.test/ws/machine?machine=m&token=" + secret + "&code=" + secret;
  const std::string want = secret.empty() ? query : "wss://hub.test/ws/machine?machine=m&token=***&code=***";
  if (zorbel::redact_hub_credentials(query) != want) __builtin_trap();

  auto hub = codec::from_json<zorbel::HubLink>(text);
  if (!hub.ok()) return 0;
  auto written = codec::to_json(*hub);
  if (!written.ok()) __builtin_trap();
  auto back = codec::from_json<zorbel::HubLink>(*written);
  if (!back.ok() || !(*back == *hub)) __builtin_trap();

  auto ws = zorbel::hub_ws_url(hub->url, "/ws/machine");
  auto http = zorbel::http_base_url(hub->url);
  if (ws.ok() != http.ok()) __builtin_trap();
  if (ws.ok()) {
    auto again = zorbel::hub_ws_url(*http, "/ws/machine");
    if (!again.ok() || *again != *ws) __builtin_trap();
  }
  (void)zorbel::hub_url_plaintext_check(hub->url);
  (void)zorbel::hub_link_by_url({*hub}, hub->url);
  return 0;
}
