// The account site's code exchange: the code and state of an approved
// sign-in for the relay credential that the site registered for this
// device. One POST of {code, state} to "<site>/api/wumbra/exchange", 20 s
// for the whole request, no authorization; https unless the site is on
// this computer.
#pragma once

#include "base/result.h"
#include "wumbra/relay/records.h"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

namespace mirvane::core::remote {

// The site's name in the texts that mention it.
inline constexpr char kAccountSiteName[] = "Mirvane Cloud";

struct ExchangeData {
  std::optional<std::string> server;
  std::optional<std::string> account;
  std::optional<wumbra::DeviceCredential> credential;

  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("ExchangeData", optional("server", &ExchangeData::server),
                  optional("account", &ExchangeData::account),
                  optional("credential", &ExchangeData::credential));
  }
};

struct ExchangeBody {
  std::optional<int64_t> code;
  std::optional<std::string> message;
  std::optional<ExchangeData> data;

  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("ExchangeBody", optional("code", &ExchangeBody::code),
                  optional("message", &ExchangeBody::message),
                  optional("data", &ExchangeBody::data));
  }
};

struct ExchangeResult {
  std::string server;
  wumbra::DeviceCredential credential;
  std::optional<std::string> account;
};

// The outcome of a reply: its status and body as received.
base::Result<ExchangeResult> exchange_outcome(long status, const std::string& body);

boost::asio::awaitable<base::Result<ExchangeResult>> account_site_exchange(std::string code,
                                                                          std::string state);

}  // namespace mirvane::core::remote
