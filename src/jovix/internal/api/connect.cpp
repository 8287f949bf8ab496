#include "jovix/internal/api/connect.h"

#include "base/utf8.h"
#include "jovix/internal/api/fields.h"
#include "jovix/internal/api/query.h"
#include "jovix/internal/api/upstream.h"
#include "jovix/internal/event/payload.h"
#include "base/diag.h"
#include "jovix/internal/store/json.h"
#include "jovix/pkg/ilink/client.h"
#include "jovix/pkg/telegram/telegram.h"

#include <fmt/format.h>

#include <chrono>

namespace jovix::api {

namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kLoginLifetimeMs = 300000;
constexpr auto kStatusPollLimit = 15s;
constexpr std::size_t kMaxOwnerChars = 200;
constexpr std::size_t kMaxLinkData = 2048;
constexpr std::int64_t kDefaultLinkTtl = 900;
constexpr std::int64_t kMinLinkTtl = 60;
constexpr std::int64_t kMaxLinkTtl = 604800;

Response bad_request(std::string message) {
  return error_response(400, "invalid_request", message);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The bot's previous binding hears that it moved; the new one that it came.
// A failure to queue is only logged: the connect itself stands.
void queue_account_events(store::Store& st, const store::Account& account,
                          const std::optional<store::Account>& previous, bool connected) {
  if (previous && (previous->app_id != account.app_id || previous->owner != account.owner)) {
    event::Payload p;
    p.type = std::string(event::kAccountDisconnected);
    p.account = event::account_of(*previous);
    p.reason = "rebound";
    auto q = event::queue({}, st, previous->app_id, previous->id, "", std::move(p));
    if (!q.ok())
      mirvane::base::diag_warn("queue account.disconnected failed",
                 {{"account", account.id}, {"error", q.error().full()}});
  }
  if (!connected) return;
  event::Payload p;
  p.type = std::string(event::kAccountConnected);
  p.account = event::account_of(account);
  auto q = event::queue({}, st, account.app_id, account.id, "", std::move(p));
  if (!q.ok())
    mirvane::base::diag_warn("queue account.connected failed",
               {{"account", account.id}, {"error", q.error().full()}});
}

Response status_only(std::string_view status) {
  return json_response(200, nlohmann::json{{"status", status}});
}

}  // namespace

Connector::Connector(Config cfg, store::Store& st, const secret::Box& box)
    : cfg_(std::move(cfg)), st_(st), box_(box) {}

Response Connector::start_login(Request& req, const store::App& app, std::string_view owner_in) {
  auto owner = valid_owner(owner_in);
  if (!owner)
    return bad_request(
        "owner is required (≤ 200 chars): your id for the person scanning, e.g. \"user:42\"");

  const std::string base = cfg_.ilink_base_url;
  auto qr = run_upstream(req.stop, [&](mirvane::base::http::Client http) {
    return ilink::fetch_qr_code(http, base);
  });
  if (!qr) return error_response(502, "upstream_error", "ilink login failed");
  if (!qr->ok()) return error_response(502, "upstream_error", qr->error().full());

  store::LoginSession s;
  s.id = secret::id("login_");
  s.app_id = app.id;
  s.owner = *owner;
  s.channel = "wechat";
  s.qrcode = (*qr)->qrcode;
  s.qrcode_img = (*qr)->qrcode_img_content;
  s.status = "wait";
  s.expires_at = st_.now() + kLoginLifetimeMs;
  if (auto put = st_.put_login(req.stop, s); !put.ok()) return Server::server_error(put.error(), req);
  return json_response(200, nlohmann::json{{"expiresAt", event::format_created_at(s.expires_at / 1000 * 1000)},
                                           {"qrCode", s.qrcode},
                                           {"qrCodeImg", s.qrcode_img},
                                           {"sessionId", s.id}});
}

Response Connector::write_login(Request& req, const store::App& app, const store::LoginSession& s) {
  nlohmann::ordered_json body;
  if (!s.account_id.empty()) {
    auto a = st_.get_app_account(req.stop, app.id, s.account_id);
    if (a.ok()) body["account"] = store::to_json(*a);
  }
  body["status"] = s.status;
  return json_response(200, body);
}

Response Connector::login_status(Request& req, const store::App& app, const std::string& session) {
  auto s = st_.get_login(req.stop, app.id, session);
  if (!s.ok()) return Server::server_error(s.error(), req);
  if (s->status == "confirmed" || s->status == "expired") return write_login(req, app, *s);
  if (s->expires_at < st_.now()) {
    (void)st_.finish_login(req.stop, s->id, "expired", "");
    return status_only("expired");
  }

  const std::string base = cfg_.ilink_base_url;
  const std::string code = s->qrcode;
  const auto deadline = ilink::Clock::now() + kStatusPollLimit;
  auto polled = run_upstream(req.stop, [&](mirvane::base::http::Client http) {
    return ilink::poll_qr_status(http, base, code, deadline);
  });
  if (!polled || !polled->ok()) {
    // Our own time limit is no failure: the client asks again.
    if (ilink::Clock::now() >= deadline) return status_only(s->status);
    if (!polled) return error_response(502, "upstream_error", "ilink status failed");
    return error_response(502, "upstream_error", polled->error().full());
  }
  const ilink::QRStatus& q = **polled;
  if (q.status == "expired") {
    (void)st_.finish_login(req.stop, s->id, "expired", "");
    return status_only("expired");
  }
  if (q.status == "confirmed") {
    if (q.bot_token.empty() || q.ilink_bot_id.empty())
      return error_response(502, "upstream_error", "ilink confirmed without credentials");
    return connect_wechat(req, app, *s, q.credentials());
  }
  if (q.status == "scaned") {
    (void)st_.set_login_status(req.stop, s->id, "scaned");
    return status_only("scaned");
  }
  return status_only("wait");
}

Response Connector::connect_wechat(Request& req, const store::App& app, const store::LoginSession& s,
                                const ilink::Credentials& creds) {
  store::Account a;
  a.id = secret::id("acc_");
  a.app_id = app.id;
  a.owner = s.owner;
  a.channel = "wechat";
  a.external_id = creds.bot_id;
  a.credentials = box_.seal(ilink::credentials_text(creds));
  auto previous = st_.upsert_account(req.stop, a);
  if (!previous.ok()) return Server::server_error(previous.error(), req);
  auto finished = st_.finish_login(req.stop, s.id, "confirmed", a.id);
  if (!finished.ok()) return Server::server_error(finished.error(), req);
  if (*finished) {
    queue_account_events(st_, a, *previous, true);
    if (cfg_.bot_connected) cfg_.bot_connected();
    mirvane::base::diag("wechat bot connected", {{"app", app.id},
                                        {"account", a.id},
                                        {"owner", a.owner},
                                        {"rebound", previous->has_value()}});
  }
  nlohmann::ordered_json body;
  body["account"] = store::to_json(a);
  body["status"] = "confirmed";
  return json_response(200, body);
}

Response Connector::connect_telegram(Request& req, const store::App& app,
                                     std::string_view owner_in, std::string_view token_in) {
  auto owner = valid_owner(owner_in);
  if (!owner) return bad_request("owner is required (≤ 200 chars)");
  const std::string token(mirvane::base::trim_unicode_space(token_in));
  if (!valid_bot_token(token))
    return bad_request("botToken must be a token from @BotFather (123456:ABC…)");

  const std::string base = cfg_.telegram_base_url;
  auto me = run_upstream(req.stop, [&](mirvane::base::http::Client http)
                                       -> boost::asio::awaitable<telegram::Result<telegram::User>> {
    telegram::Client c(http, token, base);
    co_return co_await c.get_me();
  });
  if (!me) return error_response(502, "upstream_error", "telegram call failed");
  if (!me->ok()) {
    if (telegram::is_unauthorized(me->error())) return bad_request("Telegram rejected the bot token");
    return error_response(502, "upstream_error", me->error().text());
  }
  auto unhooked = run_upstream(req.stop, [&](mirvane::base::http::Client http)
                                             -> boost::asio::awaitable<telegram::Result<void>> {
    telegram::Client c(http, token, base);
    co_return co_await c.delete_webhook();
  });
  if (!unhooked) return error_response(502, "upstream_error", "telegram call failed");
  if (!unhooked->ok()) return error_response(502, "upstream_error", unhooked->error().text());

  const telegram::User& bot = **me;
  store::Account a;
  a.id = secret::id("acc_");
  a.app_id = app.id;
  a.owner = *owner;
  a.channel = "telegram";
  a.external_id = std::to_string(bot.id);
  a.credentials = box_.seal(telegram::encode_credentials({token, bot.username}));
  auto previous = st_.upsert_account(req.stop, a);
  if (!previous.ok()) return Server::server_error(previous.error(), req);
  const auto& prev = *previous;
  const bool connected = !prev || prev->app_id != a.app_id || prev->owner != a.owner ||
                         prev->status != "active";
  queue_account_events(st_, a, prev, connected);
  if (cfg_.bot_connected) cfg_.bot_connected();
  mirvane::base::diag("telegram bot connected", {{"app", app.id},
                                        {"account", a.id},
                                        {"bot", bot.username},
                                        {"rebound", prev.has_value()}});
  a.last_message_at = 0;
  nlohmann::ordered_json body;
  body["account"] = store::to_json(a);
  body["bot"] = nlohmann::json{{"id", std::to_string(bot.id)},
                               {"name", telegram::name(bot)},
                               {"username", bot.username}};
  return json_response(200, body);
}

Response Connector::create_link(Request& req, const store::App& app) {
  auto decoded = decode_body(req.body);
  if (!decoded.value) return std::move(decoded.error);
  BodyFields f(*decoded.value);
  std::string data;
  std::int64_t ttl = 0;
  f.text("data", data);
  f.integer("ttlSeconds", ttl);
  if (auto r = f.refusal()) return std::move(*r);
  if (data.size() > kMaxLinkData) return bad_request("data is limited to 2048 bytes");
  if (ttl == 0) ttl = kDefaultLinkTtl;
  if (ttl < kMinLinkTtl || ttl > kMaxLinkTtl)
    return bad_request("ttlSeconds must be between 60 and 604800");

  auto a = st_.get_app_account(req.stop, app.id, req.params["id"]);
  if (!a.ok()) return Server::server_error(a.error(), req);
  if (a->channel != "telegram") return bad_request("links are for shared bots (telegram)");
  if (a->status != "active")
    return error_response(409, "account_inactive",
                          fmt::format("account is {}; the owner must connect it again", a->status));
  auto plain = box_.open(a->credentials);
  if (!plain.ok()) return Server::server_error(plain.error().context("open credentials"), req);
  auto creds = telegram::decode_credentials(*plain);
  if (!creds.ok() || creds->username.empty())
    return error_response(409, "account_inactive", "connect the bot again to create links");

  store::LinkRecord link;
  link.token = secret::id("lnk_");
  link.app_id = app.id;
  link.account_id = a->id;
  link.data = data;
  link.expires_at = st_.now() + ttl * 1000;
  if (auto put = st_.put_link(req.stop, link); !put.ok()) return Server::server_error(put.error(), req);
  nlohmann::json out{{"expiresAt", link.expires_at},
                     {"token", link.token},
                     {"url", std::string(kTelegramLinkBase) + "/" +
                                 escape_path_segment(creds->username) + "?start=" + link.token}};
  return json_response(200, nlohmann::json{{"link", out}});
}

std::optional<std::string> valid_owner(std::string_view owner) {
  const std::string_view t = mirvane::base::trim_unicode_space(owner);
  if (t.empty() || count_chars(t) > kMaxOwnerChars) return std::nullopt;
  return std::string(t);
}

bool valid_bot_token(std::string_view token) {
  const auto colon = token.find(':');
  if (colon == std::string_view::npos || colon < 1 || colon > 20) return false;
  for (std::size_t i = 0; i < colon; ++i)
    if (!is_digit(token[i])) return false;
  const std::string_view rest = token.substr(colon + 1);
  if (rest.size() < 30 || rest.size() > 64) return false;
  for (char c : rest) {
    const bool ok = is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
                    c == '-';
    if (!ok) return false;
  }
  return true;
}

void add_connect_routes(Server& server, store::Store& st, const secret::Box& box) {
  auto routes = std::make_shared<Connector>(server.config(), st, box);
  // Logins, their long polls and connects wait on WeChat or Telegram.
  server.add_app_route(
      "POST", "/v1/accounts/wechat/login", kLoginBodyLimit,
      [routes](Request& r, const store::App& app) {
        auto decoded = decode_body(r.body);
        if (!decoded.value) return std::move(decoded.error);
        BodyFields f(*decoded.value);
        std::string owner;
        f.text("owner", owner);
        if (auto refused = f.refusal()) return std::move(*refused);
        return routes->start_login(r, app, owner);
      },
      Work::held);
  server.add_app_route(
      "GET", "/v1/accounts/wechat/login/{session}", 0,
      [routes](Request& r, const store::App& app) {
        return routes->login_status(r, app, r.params["session"]);
      },
      Work::held);
  server.add_app_route(
      "POST", "/v1/accounts/telegram", kTelegramBodyLimit,
      [routes](Request& r, const store::App& app) {
        auto decoded = decode_body(r.body);
        if (!decoded.value) return std::move(decoded.error);
        BodyFields f(*decoded.value);
        std::string owner, token;
        f.text("owner", owner);
        f.text("botToken", token);
        if (auto refused = f.refusal()) return std::move(*refused);
        return routes->connect_telegram(r, app, owner, token);
      },
      Work::held);
  server.add_app_route("POST", "/v1/accounts/{id}/links", kLinkBodyLimit,
                       [routes](Request& r, const store::App& app) { return routes->create_link(r, app); });
}

}  // namespace jovix::api
