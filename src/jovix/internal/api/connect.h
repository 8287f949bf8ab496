// Connecting bots: the two-step WeChat QR login (POST
// /v1/accounts/wechat/login, then GET .../login/{session} polled until
// confirmed or expired), the one-step Telegram connect (POST
// /v1/accounts/telegram), and Telegram start links (POST
// /v1/accounts/{id}/links). A connect that moves a bot to another app or
// owner tells the previous app with account.disconnected "rebound".
#pragma once

#include "jovix/internal/api/server.h"
#include "jovix/pkg/ilink/client.h"
#include "jovix/internal/secret/secret.h"
#include "jovix/internal/store/store.h"

#include <string_view>

namespace jovix::api {

// Telegram's public address for bot deep links.
inline constexpr std::string_view kTelegramLinkBase = "https://t.me";

// Connecting bots to an app, as the routes below and the console's actions
// do it. Each call gives the route's answer: its JSON on success, else the
// error answer (400 for a bad owner or token, 404, 502 when WeChat or
// Telegram fails); a call may wait on them, until `req.stop`. Thread-safe;
// `store` and `box` must outlive it.
class Connector {
 public:
  Connector(Config cfg, store::Store& store, const secret::Box& box);

  // Starts a WeChat QR login for the person `owner` (trimmed, 1 to 200
  // characters): {"expiresAt", "qrCode", "qrCodeImg", "sessionId"}.
  Response start_login(Request& req, const store::App& app, std::string_view owner);
  // The login's state, waiting up to 15 s for a change: {"status"} with
  // "wait", "scaned", "expired" or "confirmed" (then also "account").
  Response login_status(Request& req, const store::App& app, const std::string& session);
  // Checks the token with Telegram and binds its bot to `app` for `owner`:
  // {"account", "bot"}.
  Response connect_telegram(Request& req, const store::App& app, std::string_view owner,
                            std::string_view bot_token);
  // POST /v1/accounts/{id}/links with its body.
  Response create_link(Request& req, const store::App& app);

 private:
  Response write_login(Request& req, const store::App& app, const store::LoginSession& s);
  Response connect_wechat(Request& req, const store::App& app, const store::LoginSession& s,
                          const ilink::Credentials& creds);

  Config cfg_;
  store::Store& st_;
  const secret::Box& box_;
};

// Adds the four routes to `server`; `store` and `box` must outlive it.
void add_connect_routes(Server& server, store::Store& store, const secret::Box& box);

// The owner as stored: trimmed, 1 to 200 characters; nothing otherwise.
std::optional<std::string> valid_owner(std::string_view owner);

// 1 to 20 digits, ":", 30 to 64 letters, digits, "_" or "-".
bool valid_bot_token(std::string_view token);

}  // namespace jovix::api
