// Sign-in, sign-up, sessions, user creation and the attempt limiter.
#include "jovix/internal/console/auth.h"
#include "jovix/internal/console/state.h"
#include "jovix/internal/secret/secret.h"

#include <boost/asio/ip/address.hpp>

namespace jovix::console {

namespace {

constexpr const char* kTooManyLogins = "登录尝试过多，请在 15 分钟后重试。";
// Sign-in attempts per window: for one account from one client, and from
// one client for all accounts together. There is no count shared by every
// client, so no one can lock the others out.
constexpr int64_t kLoginsPerAccountAndClient = 10;
constexpr int64_t kLoginsPerClient = 100;
// Sign-ups per window from one client.
constexpr int64_t kSignupsPerClient = 30;

ErrUser invalid_login() { return user_err(401, "invalid_login", "邮箱或密码不正确。"); }

}  // namespace

Step limit(State& s, store::Context ctx, const std::string& bucket, int64_t max,
           const char* message) {
  auto count = s.st.attempt(ctx, bucket, kAttemptWindowMs);
  if (!count.ok()) return std::move(count).error();
  if (*count > max) return user_err(429, "rate_limited", message);
  return done();
}

Outcome<std::string> start_session(State& s, store::Context ctx, const std::string& user_id) {
  std::string token = new_token();
  if (auto made = s.st.create_session(ctx, hash_token(token), user_id, s.st.now() + kSessionMs);
      !made.ok()) {
    return std::move(made).error();
  }
  return token;
}

std::string login_client(std::string_view peer) {
  boost::system::error_code ec;
  auto ip = boost::asio::ip::make_address(std::string(peer), ec);
  if (ec) return std::string(peer);
  if (ip.is_v6() && ip.to_v6().is_v4_mapped()) {
    return ip.to_v6().to_v4().to_string();
  }
  if (ip.is_v4()) return ip.to_string();
  // One IPv6 host holds a whole /64: it counts as one client.
  auto bytes = ip.to_v6().to_bytes();
  for (std::size_t i = 8; i < bytes.size(); ++i) bytes[i] = 0;
  return boost::asio::ip::address_v6(bytes).to_string() + "/64";
}

std::string client_address(const State& s, const api::Request& req) {
  const auto forwarded = req.header("X-Forwarded-For");
  return s.proxies.client(req.peer, forwarded ? std::string_view(*forwarded) : std::string_view());
}

namespace {

std::string login_prefix(std::string_view address) {
  return "login:" + hash_token(address) + ":";
}

}  // namespace

base::Status unlock_login(store::Context ctx, store::Store& st, std::string_view email) {
  auto address = normalize_email(email);
  if (!address.ok()) return base::Error(address.failure().text());
  return st.clear_attempts_with_prefix(ctx, login_prefix(*address));
}

Outcome<std::string> login(State& s, store::Context ctx, std::string_view email,
                           std::string_view password, std::string_view peer) {
  auto address = normalize_email(email);
  if (!address.ok() || password.empty() || password.size() > 256) return invalid_login();
  const std::string where = login_client(peer);
  const std::string client = hash_token(where);
  const std::string per_account = login_prefix(*address) + client;
  if (auto l = limit(s, ctx, "login-client:" + client, kLoginsPerClient, kTooManyLogins); !l.ok())
    return l.failure();
  if (auto l = limit(s, ctx, per_account, kLoginsPerAccountAndClient, kTooManyLogins); !l.ok())
    return l.failure();
  auto user = s.st.user_by_email(ctx, *address);
  if (!user.ok() && !store::is_not_found(user.error())) return std::move(user).error();
  // An unknown address is checked against the dummy hash, so that both
  // refusals take the same time.
  const bool verified = verify_password(password, user.ok() ? user->password_hash : dummy_hash());
  if (!user.ok() || !verified) {
    // The owner of a known address sees the attempt in their log; every
    // failed attempt is in the administrators' log. No password is kept.
    (void)s.st.audit(ctx, user.ok() ? user->id : std::string(), *address, "user.login_failed",
                     where);
    return invalid_login();
  }
  // The account's count from this client starts again; the client's own
  // count does not, or one account of its own would reset its guesses at
  // every other.
  (void)s.st.clear_attempts(ctx, per_account);
  return start_session(s, ctx, user->id);
}

Outcome<store::User> new_user(State& s, store::Context ctx, const std::string& email,
                              std::string_view password, const std::string& role) {
  auto hash = hash_password(password);
  if (!hash.ok()) return hash.failure();
  store::User u;
  u.id = secret::id("usr_");
  u.email = email;
  u.password_hash = *hash;
  u.role = role;
  if (auto made = s.st.create_user(ctx, u); !made.ok()) {
    if (store::is_already_exists(made.error())) {
      return user_err(409, "user_exists", "该邮箱已注册。");
    }
    return std::move(made).error();
  }
  return u;
}

Outcome<std::string> signup(State& s, store::Context ctx, const Body& body,
                            std::string_view client) {
  const std::string password = body.text("password");
  if (password != body.text("confirm_password")) {
    return user_err(400, "password_mismatch", "两次输入的密码不一致。");
  }
  auto open = s.st.setting(ctx, "signup_enabled");
  if (!open.ok()) return std::move(open).error();
  if (*open != "true") {
    return user_err(403, "signup_disabled", "当前未开放注册，请联系管理员创建账号。");
  }
  auto address = normalize_email(body.text("email"));
  if (!address.ok()) return address.failure();
  if (password.size() < 8 || password.size() > 256) {
    return user_err(400, "invalid_password", "密码需为 8–256 个字符。");
  }
  if (auto l = limit(s, ctx, "signup:" + hash_token(login_client(client)), kSignupsPerClient,
                     "注册请求过多，请在 15 分钟后重试。");
      !l.ok()) {
    return l.failure();
  }
  auto user = new_user(s, ctx, *address, password, "member");
  if (!user.ok()) return user.failure();
  (void)s.st.audit(ctx, user->id, user->email, "user.signed_up", user->email);
  return start_session(s, ctx, user->id);
}

}  // namespace jovix::console
