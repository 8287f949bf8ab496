// The gateway's settings, one environment variable each. A variable that is
// unset or empty gives the default; texts are taken as they stand.
#pragma once

#include "base/result.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace jovix::config {

struct Config {
  std::string addr = ":8790";             // JOVIX_ADDR: listen address of serve
  std::string database_url = "jovix.db";  // JOVIX_DATABASE_URL
  std::string secret_key;                 // JOVIX_SECRET_KEY: key text for sealing secrets
  std::string public_url;                 // JOVIX_PUBLIC_URL: public origin of the console
  bool webhook_allow_private = false;     // JOVIX_WEBHOOK_ALLOW_PRIVATE
  std::string pod_id;                     // JOVIX_POD_ID, else host name, "-", 6 hex digits
  int max_per_pod = 1000;                 // JOVIX_MAX_ACCOUNTS_PER_POD
  bool run_pollers = true;                // JOVIX_RUN_POLLERS
  bool run_delivery = true;               // JOVIX_RUN_DELIVERY
  std::chrono::nanoseconds media_ttl = std::chrono::hours(24);  // JOVIX_MEDIA_TTL
  std::string ilink_base_url;             // JOVIX_ILINK_BASE_URL
  std::string cdn_base_url;               // JOVIX_ILINK_CDN_URL
  std::string telegram_base_url;          // JOVIX_TELEGRAM_BASE_URL
  std::string trusted_proxies;            // JOVIX_TRUSTED_PROXIES: addresses and CIDRs
};

// Looks a variable up; nullopt when it is unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment.
std::optional<std::string> process_env(std::string_view name);

// Reads every variable, then checks the typed ones in a fixed order
// (JOVIX_MAX_ACCOUNTS_PER_POD, JOVIX_RUN_POLLERS, JOVIX_RUN_DELIVERY,
// JOVIX_WEBHOOK_ALLOW_PRIVATE, JOVIX_MEDIA_TTL, JOVIX_PUBLIC_URL) and
// returns the first value error, such as "JOVIX_RUN_POLLERS must be true or
// false". Only when all pass is the default pod id made.
mirvane::base::Result<Config> from_env(const EnvLookup& env = process_env);

// The value rules of the typed variables; the error names `name`.
mirvane::base::Result<int> parse_positive_int(std::string_view name, std::string_view text);
mirvane::base::Result<bool> parse_bool(std::string_view name, std::string_view text);
mirvane::base::Result<std::chrono::nanoseconds> parse_positive_duration(std::string_view name,
                                                                        std::string_view text);

// `host` + "-" + 6 random lower-case hex digits.
std::string make_pod_id(std::string_view host);

// This machine's host name; empty when it cannot be read.
std::string host_name();

// `count` random bytes as lower-case hex digits.
std::string random_hex(std::size_t count);

}  // namespace jovix::config
