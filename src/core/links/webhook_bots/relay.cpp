/*
 * Prepares what a webhook-bot turn needs before anything is sent: the relay address, a relay
 * context filled from the account, and the bot entry with its secret. The address comes from the
 * environment or else from the account site, and a separate check limits plain http to this
 * computer. zari_bot_turn_entry reads the held account and the stored state on every call, so
 * changed settings apply to the next turn.
 */
#include "core/links/webhook_bots/relay.h"

#include "base/runtime.h"
#include "base/utf8.h"
#include "base/web_url.h"
#include "core/links/cloud_agents/client.h"
#include "platform/process.h"

#include <fmt/format.h>

namespace mirvane::core {

namespace {

std::string without_trailing_slashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

// Judges the host as written, without a name lookup: "localhost" itself, any 127.x.x.x address, or
// ::1.
bool loopback(const base::WebUrl& url) {
  const auto& host = url.host();
  if (!host) return false;
  if (host->kind == base::WebHostKind::domain) return host->text == "localhost";
  if (host->kind == base::WebHostKind::ipv4) return (host->ipv4 >> 24) == 127;
  if (host->kind == base::WebHostKind::ipv6) {
    // ::1 is seven zero groups followed by a 1.
    for (int i = 0; i < 7; ++i)
      if (host->ipv6[i] != 0) return false;
    return host->ipv6[7] == 1;
  }
  return false;
}

}  // namespace

std::string zari_bot_relay_url(const std::optional<remote::Account>& credential) {
  if (auto env = platform::get_env("MIRVANE_CLOUD_WEBHOOK_URL")) {
    // A blank variable counts as unset. White space goes first, so that slashes in front of it are
    // found too.
    const std::string_view trimmed = base::trim_unicode_space(*env);
    if (!trimmed.empty()) return without_trailing_slashes(trimmed);
  }
  // The account's site: the same address with or without a credential.
  (void)credential;
  return without_trailing_slashes(remote::account_site_url());
}

base::Status zari_bot_check_relay_url(const std::string& base) {
  auto url = base::WebUrl::parse(base);
  // An address that doesn't parse gets the same error as plain http to another host.
  if (url.ok() && (url->scheme() == "https" || (url->scheme() == "http" && loopback(*url)))) return {};
  return base::Error("the webhook relay address must use https unless it is on this computer");
}

base::Result<ZariRelay> zari_bot_relay_client(const remote::Account& credential) {
  auto executor = base::agent_runtime().executor();
  return ZariRelay{zari_bot_relay_url(credential),
                   credential.credential.device_token,
                   credential.credential.device_id,
                   credential.credential.account_id,
                   credential.account,
                   base::http::Client(executor),
                   base::http::Client(executor)};
}

base::Result<ZariTurnEntry> zari_bot_turn_entry(const std::string& entry_id) {
  auto credential = remote::held_account();
  if (!credential)
    return base::Error(fmt::format("Sign in with {} in Settings → Cloud account to chat with Zari Bot.",
                                   kAccountSiteHost));
  ZariBotState state = zari_bot_load_for_hub();
  // A state that was never stored also has enabled false, but nobody switched it off, so it goes
  // on to the "no longer configured" error.
  if (state.stored && !state.enabled) return base::Error("Zari Bot is disabled in Settings → Integrations → Zari Bot.");
  for (const auto& e : state.bots) {
    if (e.id != entry_id) continue;
    auto it = state.secrets.find(e.id);
    const std::string_view secret =
        it == state.secrets.end() ? std::string_view() : base::trim_unicode_space(it->second);
    if (secret.empty()) return base::Error("Webhook secret or key is missing for this Zari Bot.");
    // The entry and the trimmed secret are copied out, because state ends with this function.
    return ZariTurnEntry{*credential, e, std::string(secret)};
  }
  return base::Error("This Zari Bot is no longer configured in Settings → Integrations → Zari Bot.");
}

}  // namespace mirvane::core
