// The webhook-bot records and their stored state: the bots and their
// secrets in the integrations row "zari_bot", the public view that the
// settings page and the hub see, and the masked hint of each secret.
#pragma once

#include "base/codec/codec.h"
#include "base/result.h"
#include "core/model/bots/bot_records.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::core {

// The prefix Standard Webhooks gives its signing secrets, and the second
// key prefix the hint recognizes.
inline constexpr std::string_view kStandardWebhooksSecretPrefix = "whsec_";
inline constexpr std::string_view kZariKeyPrefix = "zbot_";
// The account site's host name, as messages name it.
inline constexpr std::string_view kAccountSiteHost = "account.mirvane.app";

enum class AuthMode { bearer, standard_webhooks };
constexpr auto codec_enum_names(AuthMode) {
  return std::array<std::string_view, 2>{"bearer", "standard_webhooks"};
}

struct BotEntry {
  std::string id;
  std::string name;
  std::string description;
  std::string webhook_url;
  AuthMode auth_mode = AuthMode::bearer;
  uint64_t created_at = 0;

  bool operator==(const BotEntry&) const = default;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    using E = BotEntry;
    return record("BotEntry", required("id", &E::id), required("name", &E::name),
                  defaulted("description", &E::description), required("webhook_url", &E::webhook_url),
                  defaulted("auth_mode", &E::auth_mode), defaulted("created_at", &E::created_at));
  }
};

struct SaveBotInput {
  std::string id;
  std::string name;
  std::string description;
  std::string webhook_url;
  AuthMode auth_mode = AuthMode::bearer;
  std::string secret;

  static constexpr auto codec_layout() {
    using namespace base::codec;
    using S = SaveBotInput;
    return record("SaveBotInput", defaulted("id", &S::id), required("name", &S::name),
                  defaulted("description", &S::description), required("webhook_url", &S::webhook_url),
                  defaulted("auth_mode", &S::auth_mode), defaulted("secret", &S::secret));
  }
};

struct HistoryItem {
  std::string role;
  std::string content;
  bool operator==(const HistoryItem&) const = default;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("HistoryItem", required("role", &HistoryItem::role), required("content", &HistoryItem::content));
  }
};

namespace zari_bot {

struct PublicConfig {
  bool signed_in = false;
  bool enabled = false;
  std::optional<std::string> account;
  std::string relay_url;

  bool operator==(const PublicConfig&) const = default;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    using P = PublicConfig;
    return record("PublicConfig", required("signed_in", &P::signed_in), required("enabled", &P::enabled),
                  required("account", &P::account), required("relay_url", &P::relay_url));
  }
};

struct Overview {
  PublicConfig config;
  std::vector<PublicBotEntry> bots;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("Overview", required("config", &Overview::config), defaulted("bots", &Overview::bots));
  }
};

}  // namespace zari_bot

struct ZariBotState {
  std::vector<BotEntry> bots;
  std::map<std::string, std::string> secrets;
  bool enabled = false;
  bool stored = false;
  // Why the stored row could not be read; writes are refused while it is
  // set, so that the empty state never replaces the stored bots.
  std::optional<base::Error> unreadable;
};

std::string auth_mode_name(AuthMode mode);

// The state of the row; the empty state when it cannot be had.
ZariBotState zari_bot_load_for_hub();
base::Status zari_bot_store_state(const ZariBotState& state);

// The masked form of a secret.
std::string zari_bot_secret_hint(std::string_view secret);

zari_bot::PublicConfig zari_bot_public_config(const ZariBotState& state);
std::vector<PublicBotEntry> zari_bot_public_entries(const ZariBotState& state);
zari_bot::Overview zari_bot_overview(const ZariBotState& state);

}  // namespace mirvane::core
