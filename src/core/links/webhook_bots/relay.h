// The relay context of a webhook-bot turn: the relay's address, the
// account's credential fields for its headers and the two HTTP clients;
// and the hub's preparation and call of a turn.
#pragma once

#include "base/result.h"
#include "core/links/remote/account_state.h"
#include "core/links/webhook_bots/records.h"
#include "base/http/client.h"

#include <optional>
#include <string>

namespace mirvane::core {

struct ZariRelay {
  std::string base;  // without a trailing "/"
  std::string device_token;
  std::string device_id;
  std::string account_id;
  std::optional<std::string> email;
  base::http::Client client;
  base::http::Client wait_client;
};

// MIRVANE_CLOUD_WEBHOOK_URL when set, else the account's site, else the
// default account site; trailing "/" removed.
std::string zari_bot_relay_url(const std::optional<remote::Account>& credential);

// The relay address must use https unless it is on this computer.
base::Status zari_bot_check_relay_url(const std::string& base);

base::Result<ZariRelay> zari_bot_relay_client(const remote::Account& credential);

struct ZariTurnEntry {
  remote::Account credential;
  BotEntry entry;
  std::string secret;
};
base::Result<ZariTurnEntry> zari_bot_turn_entry(const std::string& entry_id);

}  // namespace mirvane::core
