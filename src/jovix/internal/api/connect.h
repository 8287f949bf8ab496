// Connecting bots: the two-step WeChat QR login (POST
// /v1/accounts/wechat/login, then GET .../login/{session} polled until
// confirmed or expired), the one-step Telegram connect (POST
// /v1/accounts/telegram), and Telegram start links (POST
// /v1/accounts/{id}/links). A connect that moves a bot to another app or
// owner tells the previous app with account.disconnected "rebound".
#pragma once

#include "jovix/internal/api/server.h"
#include "jovix/internal/secret/secret.h"
#include "jovix/internal/store/store.h"

#include <string_view>

namespace jovix::api {

// Telegram's public address for bot deep links.
inline constexpr std::string_view kTelegramLinkBase = "https://t.me";

// Adds the four routes to `server`; `store` and `box` must outlive it.
void add_connect_routes(Server& server, store::Store& store, const secret::Box& box);

// The owner as stored: trimmed, 1 to 200 characters; nothing otherwise.
std::optional<std::string> valid_owner(std::string_view owner);

// 1 to 20 digits, ":", 30 to 64 letters, digits, "_" or "-".
bool valid_bot_token(std::string_view token);

}  // namespace jovix::api
