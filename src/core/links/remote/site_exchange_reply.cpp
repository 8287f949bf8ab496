// The reading of the account site's exchange reply, apart from the request
// so the reader stands alone.
#include "core/links/remote/site_exchange.h"

#include "base/codec/codec.h"

namespace mirvane::core::remote {

namespace codec = base::codec;

// Success needs a 2xx status and a body whose `code` is 0. Anything else becomes an error, with
// the site's own message preferred over the bare status.
base::Result<ExchangeResult> exchange_outcome(long status, const std::string& body) {
  std::optional<ExchangeBody> decoded;
  // A body that does not decode is no error yet: an HTML page with status 502 ends as "answered
  // HTTP 502".
  if (auto b = codec::from_json<ExchangeBody>(body)) decoded = std::move(*b);
  const std::string site = kAccountSiteName;
  // An absent `code` does not equal 0, so it counts as failure.
  if (status >= 200 && status <= 299 && decoded && decoded->code == 0) {
    if (!decoded->data) return base::Error(site + " returned no credential");
    const ExchangeData& d = *decoded->data;
    if (!d.server || !d.credential || d.credential->device_id.empty() ||
        d.credential->device_token.empty())
      return base::Error(site + " returned an incomplete credential");
    // The account is optional, and an empty one is treated as absent.
    std::optional<std::string> account = d.account;
    if (account && account->empty()) account.reset();
    return ExchangeResult{*d.server, *d.credential, std::move(account)};
  }
  if (decoded && decoded->message && !decoded->message->empty()) return base::Error(*decoded->message);
  return base::Error(site + " answered HTTP " + std::to_string(status));
}

}  // namespace mirvane::core::remote
