/*
 * Moves the Zari Bot integration between its database row and a ZariBotState, and shapes that
 * state into the views handed outward. A row, bot list or secrets map that cannot be read sets the
 * state's unreadable error, and storing refuses a state that carries one, so a partial load does
 * not replace what is in the database. The outward views are built from the same state and give a
 * secret only as a flag and a hint.
 */
#include "base/secret_hint.h"
#include "base/utf8.h"
#include "core/model/db/integrations.h"
#include "core/model/paths.h"
#include "core/links/remote/account_state.h"
#include "core/links/webhook_bots/records.h"
#include "core/links/webhook_bots/relay.h"

namespace mirvane::core {

namespace codec = base::codec;

namespace {

constexpr std::string_view kProvider = "zari_bot";

}  // namespace

std::string auth_mode_name(AuthMode mode) {
  return mode == AuthMode::standard_webhooks ? "standard_webhooks" : "bearer";
}

ZariBotState zari_bot_load_for_hub() {
  ZariBotState state;
  auto db = db_open_connection(app_db_path());
  if (!db.ok()) return state;
  auto row = db_read_integration(*db, kProvider);
  if (!row.ok()) {
    state.unreadable = std::move(row).error();
    return state;
  }
  // No row is not an error: stored stays unset, which zari_bot_public_config takes as "no choice
  // saved yet".
  if (!*row) return state;
  const IntegrationRow& r = **row;
  state.enabled = r.enabled;
  state.stored = true;
  codec::Value bots = codec::Value::array();
  // A config that is not an object, or has no "bots" key, reads as an empty list instead of
  // failing.
  if (const codec::Value* b = r.config.is_object() ? r.config.find("bots") : nullptr) bots = *b;
  auto list = codec::from_buffered<std::vector<BotEntry>>(std::move(bots));
  if (list.ok()) {
    state.bots = std::move(list).value();
  } else {
    state.unreadable = std::move(list).error().context("the stored Zari Bot list cannot be read");
  }
  auto secrets = codec::from_buffered<std::map<std::string, std::string>>(r.secrets);
  if (secrets.ok()) {
    state.secrets = std::move(secrets).value();
  } else if (!state.unreadable) {
    // Only the first error is kept, so a bad bot list hides bad secrets.
    state.unreadable = std::move(secrets).error().context("the stored Zari Bot secrets cannot be read");
  }
  return state;
}

base::Status zari_bot_store_state(const ZariBotState& state) {
  if (state.unreadable) return base::Error(*state.unreadable).context("could not save Zari Bot integration");
  auto db = db_open_connection(app_db_path());
  if (!db.ok()) return std::move(db).error().context("could not open Mirvane database");
  auto bots = codec::to_value(state.bots);
  auto secrets = codec::to_value(state.secrets);
  if (!bots.ok() || !secrets.ok()) return base::Error("could not save Zari Bot integration");
  codec::Value config = codec::Value::object();
  config.set("bots", std::move(bots).value());
  auto put = db_put_integration(*db, kProvider, state.enabled, config, *secrets);
  if (!put.ok()) return std::move(put).error().context("could not save Zari Bot integration");
  return {};
}

std::string zari_bot_secret_hint(std::string_view secret) {
  const std::string_view s = base::trim_unicode_space(secret);
  if (s.empty()) return {};
  // A known prefix is passed as the lead at its full length; other secrets use 4.
  size_t lead = 4;
  if (s.starts_with(kStandardWebhooksSecretPrefix)) lead = kStandardWebhooksSecretPrefix.size();
  else if (s.starts_with(kZariKeyPrefix)) lead = kZariKeyPrefix.size();
  return base::secret_hint(s, lead);
}

zari_bot::PublicConfig zari_bot_public_config(const ZariBotState& state) {
  const auto credential = remote::held_account();
  zari_bot::PublicConfig c;
  c.signed_in = credential.has_value();
  // Signed out is always off. Signed in, a stored row decides, and with no row the integration
  // counts as on.
  c.enabled = c.signed_in && (state.stored ? state.enabled : true);
  if (credential && credential->account && !credential->account->empty()) c.account = credential->account;
  c.relay_url = zari_bot_relay_url(credential);
  return c;
}

std::vector<PublicBotEntry> zari_bot_public_entries(const ZariBotState& state) {
  std::vector<PublicBotEntry> out;
  for (const auto& e : state.bots) {
    // A bot with no secret, or one of only spaces, is still listed, with a false flag and an empty
    // hint.
    auto it = state.secrets.find(e.id);
    const std::string secret = it == state.secrets.end() ? std::string() : it->second;
    out.push_back(PublicBotEntry{e.id, e.name, e.description, e.webhook_url, auth_mode_name(e.auth_mode),
                                 !base::trim_unicode_space(secret).empty(), zari_bot_secret_hint(secret),
                                 e.created_at});
  }
  return out;
}

zari_bot::Overview zari_bot_overview(const ZariBotState& state) {
  return zari_bot::Overview{zari_bot_public_config(state), zari_bot_public_entries(state)};
}

}  // namespace mirvane::core
