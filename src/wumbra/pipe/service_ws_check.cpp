#include "wumbra/pipe/service_ws_check.h"

#include <openssl/crypto.h>

#include <string>

namespace wumbra {

ServiceAdmission service_ws_accept_check(std::string_view target, std::string_view token,
                                         ServiceKind& mark) {
  const auto q = target.find('?');
  if (q == std::string_view::npos) return {};
  const std::string_view path = target.substr(0, q);
  std::string_view query = target.substr(q + 1);
  const std::string expected = "token=" + std::string(token);
  bool matched = false;
  // Every item is looked at, matching or not.
  for (;;) {
    const auto amp = query.find('&');
    const std::string_view item = query.substr(0, amp);
    if (item.size() == expected.size() &&
        CRYPTO_memcmp(item.data(), expected.data(), expected.size()) == 0)
      matched = true;
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  if (!matched) return {};
  ServiceAdmission ok{true, false};
  const std::string_view p = path.empty() ? std::string_view("/") : path;
  if (p == "/pty") {
    mark = ServiceKind::pty;
    ok.pty_header = true;
  } else if (p == "/browser") {
    mark = ServiceKind::browser;
  }
  return ok;
}

}  // namespace wumbra
