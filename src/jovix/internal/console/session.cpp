/*
 * Finds the signed-in user of a request, checks the headers and body of an action, and builds the
 * session cookie. current() takes the token from the cookie, looks its hash up in the store and
 * keeps the raw token in the Session, from which csrf_token_of() later derives the form token. The
 * action checks are separate steps: check_action_headers() needs no body, and parse_body() yields
 * a Body only for a JSON object. Nothing here changes the console's own state.
 */
#include "base/ascii.h"
#include "jovix/internal/api/http.h"
#include "jovix/internal/console/auth.h"
#include "jovix/internal/console/state.h"


namespace jovix::console {

std::string Body::text(const std::string& key) const {
  auto it = value.find(key);
  // The type is tested first because get<std::string>() throws on a value of another type.
  if (it == value.end() || !it->is_string()) return "";
  return it->get<std::string>();
}

bool Body::flag(const std::string& key) const {
  auto it = value.find(key);
  return it != value.end() && it->is_boolean() && it->get<bool>();
}

namespace {

// The value of the first cookie named `name` in the Cookie headers.
std::optional<std::string> cookie_value(const api::Request& req, std::string_view name) {
  for (const auto& [k, v] : req.headers) {
    if (!mirvane::base::eq_ignore_ascii_case(k, "Cookie")) continue;
    std::string_view rest = v;
    while (!rest.empty()) {
      auto semi = rest.find(';');
      std::string_view pair = rest.substr(0, semi);
      // The rest moves past this pair before any continue below, so a pair that does not match
      // cannot stall the loop. With "a=1; jovix_admin=x" the first pass takes "a=1" and leaves "
      // jovix_admin=x".
      rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
      while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
      // Splits at the first equals sign, so a value may contain more of them. The cookie's name is
      // compared with case, unlike the header's.
      auto eq = pair.find('=');
      if (eq == std::string_view::npos || pair.substr(0, eq) != name) continue;
      std::string_view val = pair.substr(eq + 1);
      while (!val.empty() && val.back() == ' ') val.remove_suffix(1);
      if (val.size() >= 2 && val.front() == '"' && val.back() == '"') val = val.substr(1, val.size() - 2);
      return std::string(val);
    }
  }
  return std::nullopt;
}

std::string without_trailing_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

std::optional<Session> current(State& s, const api::Request& req) {
  auto token = cookie_value(req, "jovix_admin");
  // A value of any other length is refused before it costs a hash and a store lookup.
  if (!token || token->size() != 43) return std::nullopt;
  // The lookup goes by the token's hash. A store error gives the same answer as an unknown
  // session: not signed in.
  auto user = s.st.session_user(req.stop, hash_token(*token));
  if (!user.ok()) return std::nullopt;
  return Session{std::move(user).value(), std::move(*token)};
}

bool same_origin(const State& s, const api::Request& req) {
  auto origin = req.header("Origin");
  if (!origin || origin->empty()) return false;
  // A configured public URL decides alone, and the Host header is then not consulted. Its trailing
  // slashes are dropped because a browser sends Origin without one.
  if (!s.cfg.public_url.empty()) return *origin == without_trailing_slashes(s.cfg.public_url);
  // scheme "://" [userinfo "@"] host [":" port] [path]: only the host and
  // port count; the scheme is not compared.
  const auto sep = origin->find("://");
  if (sep == std::string::npos || sep == 0) return false;
  std::string host = origin->substr(sep + 3);
  // The path is cut off before the search for "@", so that an "@" in the path is not taken for the
  // end of the userinfo. What remains keeps its port: "console:8080" matches only a Host of
  // "console:8080".
  host = host.substr(0, host.find_first_of("/?#"));
  if (auto at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
  auto req_host = req.header("Host");
  return req_host && !host.empty() && host == *req_host;
}

std::optional<ErrUser> check_action_headers(const State& s, const api::Request& req) {
  if (!same_origin(s, req)) {
    return user_err(403, "invalid_origin", "管理操作必须从本站页面发起。");
  }
  auto type = req.header("Content-Type");
  // A prefix test, so that parameters such as "; charset=utf-8" are accepted.
  if (!type || type->rfind("application/json", 0) != 0) {
    return user_err(415, "invalid_content_type", "请使用 JSON 请求。");
  }
  return std::nullopt;
}

Outcome<Body> parse_body(const api::Request& req) {
  auto decoded = api::decode_body(req.body);
  // Arrays and plain values are refused as well as broken JSON, since Body looks its values up by
  // key.
  if (!decoded.value || !decoded.value->is_object()) {
    return user_err(400, "invalid_request", "请求格式不正确。");
  }
  return Body{std::move(*decoded.value)};
}

std::string cookie(const State& s, std::string_view value, int max_age) {
  // The expiring form shares this name and path; with another path the browser would keep the old
  // cookie.
  std::string c = "jovix_admin=" + std::string(value) + "; Path=/admin";
  if (max_age < 0) {
    c += "; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Max-Age=0";
  } else {
    c += "; Max-Age=" + std::to_string(max_age);
  }
  c += "; HttpOnly";
  // Secure is added only for an https public URL, because browsers generally do not send such a
  // cookie over plain HTTP.
  if (s.cfg.public_url.rfind("https:", 0) == 0) c += "; Secure";
  c += "; SameSite=Strict";
  return c;
}

std::string csrf_token_of(const Session& s) { return csrf_token(s.token); }

api::Response ok_answer() { return api::json_response(200, nlohmann::json{{"ok", true}}); }

}  // namespace jovix::console
