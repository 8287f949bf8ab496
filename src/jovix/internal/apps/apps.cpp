#include "jovix/internal/apps/apps.h"

#include "base/utf8.h"
#include "base/web_url.h"
#include "jovix/internal/event/payload.h"
#include "jovix/internal/jsonw/json_out.h"

#include <fmt/format.h>

#include <chrono>
#include <future>
#include <memory>

namespace jovix::apps {

using namespace std::chrono_literals;

namespace {

constexpr size_t kMaxName = 100;
constexpr size_t kMaxURL = 2000;
constexpr size_t kPingBody = 200;
constexpr size_t kPingShown = 120;

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  // Unicode white space, as names may come from any keyboard.
  return mirvane::base::trim_unicode_space(s);
}

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

const base::Error& too_many_keys() {
  static const auto& e = *new base::Error(fmt::format(
      "an app can have at most {} active API keys; revoke one first", kMaxActiveKeys));
  return e;
}

bool is_too_many_keys(const base::Error& e) { return e == too_many_keys(); }

base::Result<std::string> valid_name(std::string_view name, bool required) {
  std::string_view t = trim(name);
  if (required && t.empty()) return base::Error("name is required");
  if (mirvane::base::utf8_code_points(t) > kMaxName) return base::Error("name is too long (max 100 characters)");
  return std::string(t);
}

base::Result<std::string> valid_webhook_url(std::string_view url) {
  std::string_view t = trim(url);
  if (t.empty()) return std::string();
  const base::Error bad("webhook URL must be an http(s) URL");
  if (t.size() > kMaxURL) return bad;
  const std::string text(t);
  auto u = mirvane::base::WebUrl::parse(text);
  if (!u.ok()) return bad;
  if (u->scheme() != "http" && u->scheme() != "https") return bad;  // lower-cased by the parser
  if (u->host_text().empty()) return bad;
  if (!u->username().empty() || !u->password().empty()) return bad;
  // The parser is lenient where a browser is: "https:///x" takes "x" as
  // host and "http://@host" carries an empty user. The authority as
  // written must be present and hold no user information.

  const size_t after_scheme = text.find("://");
  if (after_scheme == std::string::npos) return bad;
  const size_t start = after_scheme + 3;
  const size_t end = text.find_first_of("/?#", start);
  const std::string authority = text.substr(start, end == std::string::npos ? end : end - start);
  if (authority.empty() || authority.find('@') != std::string::npos) return bad;
  return text;
}

base::Result<Created> create(store::Context ctx, store::Store& st, const secret::Box& box,
                             std::string_view owner_id, std::string_view name,
                             std::string_view webhook_url) {
  auto n = valid_name(name, true);
  if (!n.ok()) return std::move(n).error();
  auto u = valid_webhook_url(webhook_url);
  if (!u.ok()) return std::move(u).error();
  Created out;
  out.app.id = secret::id("app_");
  out.app.owner_id = std::string(owner_id);
  out.app.name = *n;
  out.app.webhook_url = *u;
  out.app.webhook_secret = box.seal(secret::new_webhook_secret());
  if (auto made = st.create_app(ctx, out.app); !made.ok()) return std::move(made).error();
  auto key = issue_key(ctx, st, out.app.id, "default");
  if (!key.ok()) return std::move(key).error();
  out.api_key = std::move(key->api_key);
  return out;
}

base::Result<Issued> issue_key(store::Context ctx, store::Store& st, std::string_view app_id,
                               std::string_view name) {
  auto n = valid_name(name, false);
  if (!n.ok()) return std::move(n).error();
  Issued out;
  out.api_key = secret::new_api_key();
  out.record.id = secret::id("key_");
  out.record.app_id = std::string(app_id);
  out.record.name = *n;
  out.record.prefix = out.api_key.substr(0, 12);
  auto made = st.create_api_key_within(ctx, out.record, secret::hash_key(out.api_key),
                                       kMaxActiveKeys);
  if (!made.ok()) return std::move(made).error();
  if (!*made) return too_many_keys();
  return out;
}

Rotated rotate_webhook_secret(store::Context ctx, store::Store& st, const secret::Box& box,
                              store::App& app) {
  Rotated out;
  out.secret = secret::new_webhook_secret();
  app.webhook_secret = box.seal(out.secret);
  out.saved = st.update_app(ctx, app);
  return out;
}

base::Result<std::string> webhook_secret(const secret::Box& box, const store::App& app) {
  return box.open(app.webhook_secret);
}

nlohmann::ordered_json to_json(const PingResult& r) {
  nlohmann::ordered_json j;
  j["ok"] = r.ok;
  j["status"] = r.status;
  if (!r.error.empty()) j["error"] = r.error;
  j["durationMs"] = r.duration_ms;
  return j;
}

PingResult ping(store::Context ctx, const safehttp::Client& client, const secret::Box& box,
                const store::App& app, std::string_view user_agent) {
  PingResult out;
  if (app.webhook_url.empty()) {
    out.error = "no webhook URL configured";
    return out;
  }
  auto plain = box.open(app.webhook_secret);
  if (!plain.ok()) {
    out.error = plain.error().full();
    return out;
  }
  nlohmann::ordered_json body;
  body["app"] = {{"id", app.id}, {"name", app.name}};
  body["createdAt"] = event::format_created_at(store::system_now());
  const std::string id = secret::id("evt_");
  body["id"] = id;
  body["type"] = "ping";

  mirvane::base::http::Request r;
  r.method = "POST";
  r.url = app.webhook_url;
  r.body = jsonw::encode(body);
  r.deadline = 10s;
  r.max_body = kPingBody;
  r.headers = {
      {"Content-Type", "application/json"},
      {"User-Agent", std::string(user_agent)},
      {"X-Jovix-Event-Id", id},
      {"X-Jovix-Event-Type", "ping"},
      {"X-Jovix-Signature", secret::sign(*plain, store::system_now() / 1000, r.body)},
  };

  auto promise = std::make_shared<std::promise<base::Result<mirvane::base::http::Response>>>();
  auto answer = promise->get_future();
  const auto started = std::chrono::steady_clock::now();
  const std::uint64_t request_id = client.http().start(
      client.guard(std::move(r)),
      [promise](base::Result<mirvane::base::http::Response> res) { promise->set_value(std::move(res)); });
  {
    // The caller going away ends the request (its handler still runs).
    std::stop_callback on_stop(ctx, [&] { client.http().cancel(request_id); });
    answer.wait();
  }
  auto res = answer.get();
  out.duration_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - started)
                        .count();
  if (!res.ok()) {
    out.error = res.error().full();
    return out;
  }
  out.status = res->status;
  out.ok = res->status >= 200 && res->status <= 299;
  if (!out.ok) {
    out.error = fmt::format("HTTP {}", res->status);
    std::string_view text = trim_ascii(res->body);
    if (!text.empty() && text.front() != '<') {
      out.error += ": ";
      if (text.size() > kPingShown) {
        out.error += std::string(text.substr(0, kPingShown)) + "\xe2\x80\xa6";
      } else {
        out.error += text;
      }
    }
  }
  return out;
}

}  // namespace jovix::apps
