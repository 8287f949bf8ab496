#include "jovix/internal/config/config.h"

#include "jovix/internal/config/duration.h"
#include "platform/env/env.h"

#include <openssl/rand.h>
#include <unistd.h>

#include <charconv>
#include <climits>
#include <cstdlib>

namespace jovix::config {

namespace {

using mirvane::base::make_error;

}  // namespace

std::optional<std::string> process_env(std::string_view name) {
  return mirvane::platform::env(name, mirvane::platform::Empty::kept);
}

mirvane::base::Result<int> parse_positive_int(std::string_view name, std::string_view text) {
  std::string_view digits = text;
  bool neg = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    neg = digits[0] == '-';
    digits.remove_prefix(1);
  }
  long long v = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || neg ||
      v <= 0 || v > INT_MAX) {
    return make_error("{} must be a positive integer", name);
  }
  return static_cast<int>(v);
}

mirvane::base::Result<bool> parse_bool(std::string_view name, std::string_view text) {
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"})
    if (text == t) return true;
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"})
    if (text == f) return false;
  return make_error("{} must be true or false", name);
}

mirvane::base::Result<std::chrono::nanoseconds> parse_positive_duration(std::string_view name,
                                                                        std::string_view text) {
  auto d = parse_duration(text);
  if (!d.ok() || d->count() <= 0) return make_error("{} must be a duration like 24h", name);
  return *d;
}

std::string random_hex(std::size_t count) {
  std::string bytes(count, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1)
    std::abort();  // the system's random source failed: nothing safe is left to do
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(count * 2);
  for (unsigned char c : bytes) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

std::string host_name() {
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

std::string make_pod_id(std::string_view host) {
  return std::string(host) + "-" + random_hex(3);
}

mirvane::base::Result<Config> from_env(const EnvLookup& env) {
  auto text = [&](std::string_view name) -> std::string {
    auto v = env(name);
    return v ? *v : std::string();
  };
  Config c;
  const std::string addr = text("JOVIX_ADDR");
  const std::string db = text("JOVIX_DATABASE_URL");
  const std::string pod = text("JOVIX_POD_ID");
  const std::string max = text("JOVIX_MAX_ACCOUNTS_PER_POD");
  const std::string pollers = text("JOVIX_RUN_POLLERS");
  const std::string delivery = text("JOVIX_RUN_DELIVERY");
  const std::string allow_private = text("JOVIX_WEBHOOK_ALLOW_PRIVATE");
  const std::string ttl = text("JOVIX_MEDIA_TTL");
  if (!addr.empty()) c.addr = addr;
  if (!db.empty()) c.database_url = db;
  c.secret_key = text("JOVIX_SECRET_KEY");
  c.public_url = text("JOVIX_PUBLIC_URL");
  c.ilink_base_url = text("JOVIX_ILINK_BASE_URL");
  c.cdn_base_url = text("JOVIX_ILINK_CDN_URL");
  c.telegram_base_url = text("JOVIX_TELEGRAM_BASE_URL");
  c.trusted_proxies = text("JOVIX_TRUSTED_PROXIES");

  if (!max.empty()) {
    auto v = parse_positive_int("JOVIX_MAX_ACCOUNTS_PER_POD", max);
    if (!v.ok()) return std::move(v).error();
    c.max_per_pod = *v;
  }
  struct Flag {
    const char* name;
    const std::string& value;
    bool& target;
  };
  for (const Flag& f : {Flag{"JOVIX_RUN_POLLERS", pollers, c.run_pollers},
                        Flag{"JOVIX_RUN_DELIVERY", delivery, c.run_delivery},
                        Flag{"JOVIX_WEBHOOK_ALLOW_PRIVATE", allow_private,
                             c.webhook_allow_private}}) {
    if (f.value.empty()) continue;
    auto v = parse_bool(f.name, f.value);
    if (!v.ok()) return std::move(v).error();
    f.target = *v;
  }
  if (!ttl.empty()) {
    auto v = parse_positive_duration("JOVIX_MEDIA_TTL", ttl);
    if (!v.ok()) return std::move(v).error();
    c.media_ttl = *v;
  }
  if (!c.public_url.empty() && !c.public_url.starts_with("https://") &&
      !c.public_url.starts_with("http://")) {
    // The console compares it with the browser's Origin, which always has
    // a scheme: without one every sign-in would fail.
    return mirvane::base::Error(
        "JOVIX_PUBLIC_URL must begin with https:// (or http://), for example "
        "https://im.example.com");
  }
  c.pod_id = pod.empty() ? make_pod_id(host_name()) : pod;
  return c;
}

}  // namespace jovix::config
