// The console's actions that connect bots to an app, through the same
// connector as the API's routes: a Telegram bot by its token, and a WeChat
// login whose QR code the page shows until the scan is confirmed.
#include "base/base64.h"
#include "base/qr/qr_svg.h"
#include "jovix/internal/console/state.h"

namespace jovix::console {

namespace {

using R = Outcome<ActionResult>;

// The console's wording of a connector refusal.
ErrUser refusal(const api::Response& r) {
  auto body = nlohmann::json::parse(r.body, nullptr, false);
  std::string code = "internal", message;
  if (body.is_object() && body.contains("error") && body["error"].is_object()) {
    code = body["error"].value("code", code);
    message = body["error"].value("message", "");
  }
  if (r.status == 404) return user_err(404, "not_found", "不存在或无权访问。");
  if (message.starts_with("owner")) return user_err(400, code, "请填写用户标识（最多 200 个字符）。");
  if (message.starts_with("botToken"))
    return user_err(400, code, "Bot Token 格式不正确：请填写 @BotFather 给出的 Token（123456:ABC…）。");
  if (message == "Telegram rejected the bot token")
    return user_err(400, code, "Telegram 拒绝了该 Bot Token。");
  if (r.status == 502) return user_err(502, code, "连接上游失败：" + message);
  return user_err(r.status, code, message.empty() ? "请求失败。" : message);
}

// The connector's answer as the action's: its JSON, or the refusal.
Outcome<nlohmann::ordered_json> answer_of(const api::Response& r, const api::Request& req) {
  if (r.drop || req.stop.stop_requested()) return base::Error("the request ended");
  if (r.status != 200) return refusal(r);
  auto body = nlohmann::ordered_json::parse(r.body, nullptr, false);
  if (!body.is_object()) return base::Error("unreadable connector answer");
  return body;
}

Outcome<store::App> owned(State& s, const api::Request& req, const Session& me) {
  auto app = s.st.get_owned_app(req.stop, me.user.id, req.params.at("id"));
  if (!app.ok()) return std::move(app).error();
  return std::move(app).value();
}

void audit_connected(State& s, const api::Request& req, const Session& me,
                     const nlohmann::ordered_json& account, const store::App& app) {
  if (!account.is_object()) return;
  (void)s.st.audit(req.stop, me.user.id, me.user.email, "bot.connected",
                   account.value("externalId", "") + " \xC2\xB7 " + app.name);
}

R connect_telegram(State& s, api::Request& req, const Session& me, const Body& b) {
  auto app = owned(s, req, me);
  if (!app.ok()) return app.failure();
  auto out = answer_of(s.connector.connect_telegram(req, *app, b.text("owner"), b.text("bot_token")),
                       req);
  if (!out.ok()) return out.failure();
  audit_connected(s, req, me, (*out)["account"], *app);
  return ActionResult{std::move(*out), ""};
}

R start_wechat_login(State& s, api::Request& req, const Session& me, const Body& b) {
  auto app = owned(s, req, me);
  if (!app.ok()) return app.failure();
  auto out = answer_of(s.connector.start_login(req, *app, b.text("owner")), req);
  if (!out.ok()) return out.failure();
  // The code WeChat's scanner opens, drawn here: the page loads no script
  // or picture from elsewhere.
  std::string text = out->value("qrCodeImg", "");
  if (text.empty()) text = out->value("qrCode", "");
  auto svg = base::qr_code_svg_text(text);
  if (!svg) return base::Error("the login code does not fit a QR code");
  (*out)["qrSvg"] = "data:image/svg+xml;base64," + base::base64_encode(*svg);
  return ActionResult{std::move(*out), ""};
}

R wechat_login_status(State& s, api::Request& req, const Session& me, const Body&) {
  auto app = owned(s, req, me);
  if (!app.ok()) return app.failure();
  auto out = answer_of(s.connector.login_status(req, *app, req.params.at("session")), req);
  if (!out.ok()) return out.failure();
  if (out->value("status", "") == "confirmed") audit_connected(s, req, me, (*out)["account"], *app);
  return ActionResult{std::move(*out), ""};
}

}  // namespace

std::vector<ActionRoute> connect_action_routes() {
  return {
      {"/admin/api/apps/{id}/bots/telegram", false, connect_telegram, true},
      {"/admin/api/apps/{id}/bots/wechat-login", false, start_wechat_login, true},
      {"/admin/api/apps/{id}/bots/wechat-login/{session}", false, wechat_login_status, true},
  };
}

}  // namespace jovix::console
