// The JSON actions behind the console's buttons. Everything is reached
// through apps the signed-in user owns: another owner's app, key, bot or
// event answers as a missing one.
#include "jovix/internal/apps/apps.h"
#include "jovix/internal/console/auth.h"
#include "jovix/internal/console/state.h"

#include <fmt/format.h>

namespace jovix::console {

namespace {

using R = Outcome<ActionResult>;

// The answer of actions that succeed with neither data nor a cookie to send.
ActionResult none() { return {}; }

// Records who did what. The result is dropped on purpose: handlers call this once the action has
// gone through, and a failed log entry must not turn it into an error for the user.
void audit(State& s, const api::Request& req, const Session& me, std::string_view action,
           std::string_view target) {
  (void)s.st.audit(req.stop, me.user.id, me.user.email, action, target);
}

// Gives "Shop (abc)" for an app named Shop with id abc. The name can be changed by rename_app, so
// the id is what ties log entries of one app together.
std::string app_target(const store::App& app) { return app.name + " (" + app.id + ")"; }

// Shared by set_role and delete_user, the two actions that can be refused for taking away the last
// administrator.
ErrUser last_admin() { return user_err(409, "last_admin", "至少需要保留一个系统管理员。"); }

// The signed-in user's app named by the route, or the store's not-found.
Outcome<store::App> owned_app(State& s, const api::Request& req, const Session& me) {
  // The lookup takes the owner's id together with the app's id. Handlers call this first and
  // return its failure unchanged, so they neither change nor reveal anything of an app that is not
  // the user's.
  auto app = s.st.get_owned_app(req.stop, me.user.id, req.params.at("id"));
  if (!app.ok()) return std::move(app).error();
  return std::move(app).value();
}

// create_app and create_key answer in the same shape, {"api_key": ..., "app": {"id": ...}}, so a
// client can read both alike.
R key_answer(const std::string& key, const std::string& app_id) {
  return ActionResult{nlohmann::ordered_json{{"api_key", key}, {"app", {{"id", app_id}}}}, ""};
}

// Sessions are stored under the hash of their token, so the token has to be hashed again to find
// the row. The cookie is answered whatever the deletion returns.
R logout(State& s, api::Request& req, const Session& me, const Body&) {
  (void)s.st.delete_session(req.stop, hash_token(me.token));
  return ActionResult{nullptr, cookie(s, "", -1)};
}

// The checks run in a deliberate order: the two entries must match before an attempt is counted,
// the attempt is counted before the current password is tested, and nothing is stored until every
// check has passed.
R change_password(State& s, api::Request& req, const Session& me, const Body& b) {
  const std::string current_pw = b.text("current_password");
  const std::string next = b.text("new_password");
  if (next != b.text("confirm_password")) {
    return user_err(400, "password_mismatch", "两次输入的新密码不一致。");
  }
  // The bucket is keyed by user id, so guesses from several sessions of one account share a count.
  // limit refuses once the count exceeds 10, and it must run before verify_password or wrong
  // guesses would go uncounted.
  if (auto l = limit(s, req.stop, "password:" + me.user.id, 10, "尝试过多，请在 15 分钟后重试。");
      !l.ok()) {
    return l.failure();
  }
  if (!verify_password(current_pw, me.user.password_hash)) {
    return user_err(400, "invalid_password", "当前密码不正确。");
  }
  // Both are plain texts here, and the line above has proved current_pw right, so a simple
  // comparison shows whether the password would stay the same.
  if (next == current_pw) {
    return user_err(400, "password_unchanged", "新密码不能与当前密码相同。");
  }
  // The length rule of 8 to 256 is enforced inside hash_password, and its failure already carries
  // the message for the user.
  auto hash = hash_password(next);
  if (!hash.ok()) return hash.failure();
  if (auto set = s.st.set_user_password(req.stop, me.user.id, *hash); !set.ok()) {
    return std::move(set).error();
  }
  audit(s, req, me, "account.password_changed", me.user.email);
  // Answers with the same cookie as logout.
  return ActionResult{nullptr, cookie(s, "", -1)};
}

R create_app(State& s, api::Request& req, const Session& me, const Body& b) {
  auto made = apps::create(req.stop, s.st, s.box, me.user.id, b.text("name"), b.text("webhook_url"));
  if (!made.ok()) {
    const std::string text = made.error().full();
    // apps::create reports bad input and store trouble through one error type, so the wording
    // decides: a text that mentions a name or a webhook is the user's mistake and becomes a 400,
    // anything else is passed on as it is. Rewording those messages changes the status sent.
    if (text.find("name") == std::string::npos && text.find("webhook") == std::string::npos) {
      return std::move(made).error();
    }
    return user_err(400, "invalid_request", localize(made.error()));
  }
  audit(s, req, me, "app.created", app_target(made->app));
  return key_answer(made->api_key, made->app.id);
}

R rename_app(State& s, api::Request& req, const Session& me, const Body& b) {
  auto app = owned_app(s, req, me);
  if (!app.ok()) return app.failure();
  auto name = apps::valid_name(b.text("name"), true);
  if (!name.ok()) return user_err(400, "invalid_request", localize(name.error()));
  // `app` is a local copy. The new name takes effect only through update_app, and it is the value
  // returned by valid_name that is stored, not the raw input.
  app->name = *name;
  if (auto up = s.st.update_app(req.stop, *app); !up.ok()) return std::move(up).error();
  audit(s, req, me, "app.renamed", app_target(*app));
  return none();
}

R set_webhook(State& s, api::Request& req, const Session& me, const Body& b) {
  auto app = owned_app(s, req, me);
  if (!app.ok()) return app.failure();
  auto url = apps::valid_webhook_url(b.text("webhook_url"));
  // Any refusal of the address gets this one message; the detail of the validator's error is not
  // shown.
  if (!url.ok()) return user_err(400, "invalid_request", "Webhook 地址必须是 http(s) 链接。");
  app->webhook_url = *url;
  if (auto up = s.st.update_app(req.stop, *app); !up.ok()) return std::move(up).error();
  audit(s, req, me, "app.webhook_updated", app_target(*app));
  return none();
}

R test_webhook(State& s, api::Request& req, const Session& me, const Body&) {
  auto app = owned_app(s, req, me);
  if (!app.ok()) return app.failure();
  // The outcome of the ping, good or bad, travels inside the JSON. Only an app that cannot be
  // loaded makes the action itself fail, and no audit entry is written.
  apps::PingResult r = apps::ping(req.stop, s.ping, s.box, *app, "jovix/" + s.cfg.version);
  return ActionResult{nlohmann::ordered_json{{"ping", apps::to_json(r)}}, ""};
}

R reveal_secret(State& s, api::Request& req, const Session& me, const Body&) {
  auto app = owned_app(s, req, me);
  if (!app.ok()) return app.failure();
  auto plain = apps::webhook_secret(s.box, *app);
  if (!plain.ok()) return std::move(plain).error();
  // Showing a secret changes nothing in the store, yet it is logged. The entry names the app and
  // leaves the secret out.
  audit(s, req, me, "app.webhook_secret_revealed", app_target(*app));
  return ActionResult{nlohmann::ordered_json{{"secret", *plain}}, ""};
}

R rotate_secret(State& s, api::Request& req, const Session& me, const Body&) {
  auto app = owned_app(s, req, me);
  if (!app.ok()) return app.failure();
  apps::Rotated r = apps::rotate_webhook_secret(req.stop, s.st, s.box, *app);
  // The new secret is answered only if it was saved; otherwise the user would configure a secret
  // that the store does not hold.
  if (!r.saved.ok()) return std::move(r.saved).error();
  audit(s, req, me, "app.webhook_secret_rotated", app_target(*app));
  return ActionResult{nlohmann::ordered_json{{"secret", r.secret}}, ""};
}

R app_status(State& s, api::Request& req, const Session& me, const Body& b) {
  auto app = owned_app(s, req, me);
  if (!app.ok()) return app.failure();
  // The request says "enabled" while the record says "disabled", so the flag is inverted: enabled
  // = true stores disabled = false and logs "app.enabled".
  app->disabled = !b.flag("enabled");
  if (auto up = s.st.update_app(req.stop, *app); !up.ok()) return std::move(up).error();
  audit(s, req, me, app->disabled ? "app.disabled" : "app.enabled", app_target(*app));
  return none();
}

R delete_app(State& s, api::Request& req, const Session& me, const Body&) {
  auto app = owned_app(s, req, me);
  if (!app.ok()) return app.failure();
  if (auto del = s.st.delete_app(req.stop, app->id); !del.ok()) return std::move(del).error();
  // The copy loaded above still holds the name and id, which the log needs once the app is
  // deleted.
  audit(s, req, me, "app.deleted", app_target(*app));
  return none();
}

R create_key(State& s, api::Request& req, const Session& me, const Body& b) {
  auto app = owned_app(s, req, me);
  if (!app.ok()) return app.failure();
  auto issued = apps::issue_key(req.stop, s.st, app->id, b.text("name"));
  if (!issued.ok()) {
    // The failures are sorted from specific to general: too many active keys is a 409 with the
    // limit in the text, a missing app or a cancelled request is passed on as it is, and what
    // remains is treated as bad input and answered with a 400.
    if (apps::is_too_many_keys(issued.error())) {
      return user_err(409, "too_many_keys",
                      fmt::format("每个应用最多 {} 个有效 API Key，请先吊销旧的。",
                                  apps::kMaxActiveKeys));
    }
    if (store::is_not_found(issued.error()) || req.stop.stop_requested()) {
      return std::move(issued).error();
    }
    return user_err(400, "invalid_request", localize(issued.error()));
  }
  // Only the key's prefix goes into the log. The full key appears in the answer alone.
  audit(s, req, me, "api_key.created", app->name + " · " + issued->record.prefix + "…");
  return key_answer(issued->api_key, app->id);
}

// The route names a key, not an app, so ownership is checked in a second step through the key's
// app_id. Without that lookup, knowing a key's id would be enough to revoke it.
R revoke_key(State& s, api::Request& req, const Session& me, const Body&) {
  auto key = s.st.get_api_key(req.stop, req.params.at("id"));
  if (!key.ok()) return std::move(key).error();
  auto app = s.st.get_owned_app(req.stop, me.user.id, key->app_id);
  if (!app.ok()) return std::move(app).error();
  if (auto rv = s.st.revoke_api_key(req.stop, key->id); !rv.ok()) return std::move(rv).error();
  audit(s, req, me, "api_key.revoked", app->name + " · " + key->prefix + "…");
  return none();
}

R disconnect_bot(State& s, api::Request& req, const Session& me, const Body&) {
  auto account = s.st.get_account(req.stop, req.params.at("id"));
  if (!account.ok()) return std::move(account).error();
  // As in revoke_key, the first lookup is by id alone; this one ties the account to an app of the
  // signed-in user and must come before the deletion.
  auto app = s.st.get_owned_app(req.stop, me.user.id, account->app_id);
  if (!app.ok()) return std::move(app).error();
  if (auto del = s.st.delete_account(req.stop, app->id, account->id); !del.ok()) {
    return std::move(del).error();
  }
  audit(s, req, me, "bot.disconnected", account->external_id + " · " + app->name);
  return none();
}

R retry_event(State& s, api::Request& req, const Session& me, const Body&) {
  const std::string& id = req.params.at("id");
  // There is no owned_app step here: the user's id goes to the store along with the event's id, so
  // the owner check is left to that call.
  if (auto r = s.st.retry_event(req.stop, me.user.id, id); !r.ok()) return std::move(r).error();
  audit(s, req, me, "event.retried", id);
  return none();
}

R create_user(State& s, api::Request& req, const Session& me, const Body& b) {
  auto email = normalize_email(b.text("email"));
  if (!email.ok()) return email.failure();
  // Anything but exactly "admin" becomes a member, so a misspelt "Admin" gives fewer rights, not
  // more. set_role refuses such values instead.
  const std::string role = b.text("role") == "admin" ? "admin" : "member";
  // new_user applies the password length rule and turns a duplicate address into a 409, so neither
  // is checked here.
  auto user = new_user(s, req.stop, *email, b.text("password"), role);
  if (!user.ok()) return user.failure();
  audit(s, req, me, "user.created", user->email);
  return none();
}

R set_role(State& s, api::Request& req, const Session& me, const Body& b) {
  const std::string& id = req.params.at("id");
  // Refused before anything is read from the store, so administrators cannot demote themselves by
  // a slip.
  if (id == me.user.id) return user_err(400, "own_role", "不能修改自己的身份。");
  const std::string role = b.text("role");
  if (role != "admin" && role != "member") {
    return user_err(400, "invalid_request", "身份不正确。");
  }
  // Loaded first so that an unknown id fails here, and because the log entry needs the address.
  auto user = s.st.get_user(req.stop, id);
  if (!user.ok()) return std::move(user).error();
  // The administrator count and the change are one locking transaction, so
  // two administrators demoting each other cannot both succeed.
  if (auto set = s.st.set_user_role(req.stop, id, role, true); !set.ok()) {
    if (store::is_last_admin(set.error())) return last_admin();
    return std::move(set).error();
  }
  // role is one of two checked values, so the action is "user.role_admin" or "user.role_member".
  audit(s, req, me, "user.role_" + role, user->email);
  return none();
}

// Unlike change_password, this asks for no current password and has no attempt limit: the caller
// sets a password for another user's account.
R reset_password(State& s, api::Request& req, const Session& me, const Body& b) {
  auto user = s.st.get_user(req.stop, req.params.at("id"));
  if (!user.ok()) return std::move(user).error();
  auto hash = hash_password(b.text("password"));
  if (!hash.ok()) return hash.failure();
  if (auto set = s.st.set_user_password(req.stop, user->id, *hash); !set.ok()) {
    return std::move(set).error();
  }
  audit(s, req, me, "user.password_reset", user->email);
  return none();
}

R delete_user(State& s, api::Request& req, const Session& me, const Body&) {
  const std::string& id = req.params.at("id");
  if (id == me.user.id) return user_err(400, "delete_self", "不能删除自己的账号。");
  // Read before the deletion, because the audit entry names the address afterwards.
  auto user = s.st.get_user(req.stop, id);
  if (!user.ok()) return std::move(user).error();
  if (auto del = s.st.delete_user(req.stop, id, true); !del.ok()) {
    if (store::is_last_admin(del.error())) return last_admin();
    return std::move(del).error();
  }
  audit(s, req, me, "user.deleted", user->email);
  return none();
}

R set_signup(State& s, api::Request& req, const Session& me, const Body& b) {
  const bool open = b.flag("enabled");
  // signup opens registration only when this setting is exactly "true", so both sides must keep
  // the same spelling.
  if (auto set = s.st.set_setting(req.stop, "signup_enabled", open ? "true" : "false"); !set.ok()) {
    return std::move(set).error();
  }
  audit(s, req, me, open ? "signup.opened" : "signup.closed", "signup");
  return none();
}

}  // namespace

// Translates by searching for fixed English phrases, so it depends on the wording of the errors: a
// message that is reworded, or has no entry here, reaches the user untranslated. The result is
// used as the text of 400 answers.
std::string localize(const base::Error& e) {
  const std::string text = e.full();
  if (text.find("name is required") != std::string::npos) return "请填写名称。";
  if (text.find("name is too long") != std::string::npos) return "名称过长（最多 100 个字符）。";
  if (text.find("webhook URL") != std::string::npos) return "Webhook 地址必须是 http(s) 链接。";
  return text;
}

// The user and sign-up handlers do not look at me.user.role themselves; their routes are set apart
// by `true` in the second field, so a new handler of that kind needs it too.
std::vector<ActionRoute> action_routes() {
  return {
      {"/admin/api/logout", false, logout},
      {"/admin/api/account/password", false, change_password},
      {"/admin/api/apps", false, create_app},
      {"/admin/api/apps/{id}", false, rename_app},
      {"/admin/api/apps/{id}/webhook", false, set_webhook},
      {"/admin/api/apps/{id}/webhook-test", false, test_webhook, true},
      {"/admin/api/apps/{id}/webhook-secret/reveal", false, reveal_secret},
      {"/admin/api/apps/{id}/webhook-secret/rotate", false, rotate_secret},
      {"/admin/api/apps/{id}/status", false, app_status},
      {"/admin/api/apps/{id}/delete", false, delete_app},
      {"/admin/api/apps/{id}/api-keys", false, create_key},
      {"/admin/api/api-keys/{id}/revoke", false, revoke_key},
      {"/admin/api/bots/{id}/disconnect", false, disconnect_bot},
      {"/admin/api/events/{id}/retry", false, retry_event},
      {"/admin/api/users", true, create_user},
      {"/admin/api/users/{id}/role", true, set_role},
      {"/admin/api/users/{id}/password", true, reset_password},
      {"/admin/api/users/{id}/delete", true, delete_user},
      {"/admin/api/settings/signup", true, set_signup},
  };
}

}  // namespace jovix::console
