#include "jovix/internal/api/server.h"

#include "base/diag.h"
#include "jovix/internal/secret/secret.h"
#include "jovix/internal/store/json.h"

#include <openssl/crypto.h>

#include <map>
#include <mutex>

namespace jovix::api {

namespace {

constexpr std::int64_t kTouchInterval = 60000;
constexpr std::string_view kBearerRequired = "Authorization: Bearer <jovix app key> required";

Response unauthorized(std::string_view message) {
  return error_response(401, "unauthorized", message);
}

Response too_many_requests() {
  Response r = error_response(429, "rate_limited",
                              "too many requests of this API key in progress; retry when one ends");
  r.headers.emplace_back("Retry-After", "1");
  return r;
}

constexpr std::string_view kRetryAfterSeconds = "5";

}  // namespace

Response store_unavailable() {
  Response r = error_response(503, "unavailable",
                              "the gateway cannot reach its database; retry later");
  r.headers.emplace_back("Retry-After", std::string(kRetryAfterSeconds));
  return r;
}

// The requests in progress per key. A slot is a handle whose release gives
// it back; slots may outlive the server.
class Server::KeySlots : public std::enable_shared_from_this<KeySlots> {
 public:
  explicit KeySlots(std::size_t limit) : limit_(limit) {}

  // A slot of `key`, or null when it has `limit` in progress.
  std::shared_ptr<void> take(const std::string& key) {
    {
      std::lock_guard lock(mu_);
      auto& n = busy_[key];
      if (n >= limit_) return nullptr;
      ++n;
    }
    auto self = shared_from_this();
    return std::shared_ptr<void>(self.get(), [self, key](void*) { self->give_back(key); });
  }

 private:
  void give_back(const std::string& key) {
    std::lock_guard lock(mu_);
    auto it = busy_.find(key);
    if (it != busy_.end() && --it->second == 0) busy_.erase(it);
  }

  const std::size_t limit_;
  std::mutex mu_;
  std::map<std::string, std::size_t> busy_;
};

bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

Server::Server(AppSource& apps, Config config)
    : apps_(apps), config_(std::move(config)), router_(std::make_shared<Router>()) {
  if (config_.media_ttl_ms == 0) config_.media_ttl_ms = 86400000;
  if (config_.key_request_limit == 0) config_.key_request_limit = kKeyRequestLimit;
  slots_ = std::make_shared<KeySlots>(config_.key_request_limit);
  router_->add({"GET", "/healthz", 0, nullptr, [this](Request& r) { return health(r); }});
  router_->add({"GET", "/livez", 0, nullptr, [this](Request& r) { return live(r); }});
  add_app_route("GET", "/v1/app", 0,
                [this](Request& r, const store::App& app) { return get_app(r, app); });
}

void Server::add_app_route(std::string method, std::string pattern, std::size_t body_limit,
                           AppHandler handler, Work work) {
  add_app_route(std::move(method), std::move(pattern), body_limit, std::move(handler), nullptr,
                work);
}

void Server::add_app_route(std::string method, std::string pattern, std::size_t body_limit,
                           AppHandler handler, std::function<Response()> too_large) {
  add_app_route(std::move(method), std::move(pattern), body_limit, std::move(handler),
                std::move(too_large), Work::quick);
}

void Server::add_app_route(std::string method, std::string pattern, std::size_t body_limit,
                           AppHandler handler, std::function<Response()> too_large, Work work) {
  Route route;
  route.work = work;
  route.too_large = std::move(too_large);
  route.method = std::move(method);
  route.pattern = std::move(pattern);
  route.body_limit = body_limit;
  route.admit = [this](Request& r) -> std::optional<Response> {
    auto auth = auth_app(r);
    if (!auth.app) return std::move(auth.refusal);
    // One key's requests in progress are capped, so one app cannot take
    // every worker from the others. The sidecar's token has no key: its one
    // local app is never capped.
    if (!auth.key.empty()) {
      r.held = slots_->take(auth.key);
      if (!r.held) return too_many_requests();
    }
    r.admitted = std::move(*auth.app);
    return std::nullopt;
  };
  route.handle = [h = std::move(handler)](Request& r) {
    const auto& app = std::any_cast<const store::App&>(r.admitted);
    return h(r, app);
  };
  router_->add(std::move(route));
}

namespace {

// A key the store does not know is refused; a store that cannot tell says
// so, or every client would take its key for revoked.
Response refusal_of(const mirvane::base::Error& e) {
  if (store::is_not_found(e)) return unauthorized("invalid API key");
  mirvane::base::diag_warn("api key lookup failed", {{"error", e.full()}});
  return store_unavailable();
}

}  // namespace

Server::Auth Server::auth_app(const Request& req) {
  Auth out;
  const auto header = req.header("Authorization");
  constexpr std::string_view kScheme = "Bearer ";
  if (!header || !header->starts_with(kScheme)) {
    out.refusal = unauthorized(kBearerRequired);
    return out;
  }
  const std::string_view token = std::string_view(*header).substr(kScheme.size());
  if (!token.starts_with("jovix_")) {
    out.refusal = unauthorized(kBearerRequired);
    return out;
  }
  store::App app;
  if (!config_.static_token.empty() && !config_.static_app_id.empty() &&
      constant_time_equal(token, config_.static_token)) {
    auto found = apps_.get_app(req.stop, config_.static_app_id);
    if (!found.ok()) {
      out.refusal = refusal_of(found.error());
      return out;
    }
    app = std::move(*found);
  } else {
    auto owner = apps_.app_by_key_hash(req.stop, secret::hash_key(token));
    if (!owner.ok()) {
      out.refusal = refusal_of(owner.error());
      return out;
    }
    if (owner->last_used_at < apps_.now() - kTouchInterval) {
      // A failed write of the last use does not fail the request.
      (void)apps_.touch_api_key(req.stop, owner->key_id);
    }
    app = std::move(owner->app);
    out.key = owner->key_id;
  }
  if (app.disabled) {
    out.refusal = error_response(403, "forbidden", "app disabled");
    return out;
  }
  out.app = std::move(app);
  return out;
}

Response Server::server_error(const mirvane::base::Error& error, const Request& req) {
  if (store::is_not_found(error)) return error_response(404, "not_found", "not found");
  if (req.stop.stop_requested()) {
    Response r;
    r.drop = true;
    return r;
  }
  mirvane::base::log(mirvane::base::LogLevel::error, "api error", {{"error", error.full()}});
  return store_unavailable();
}

Response Server::health(Request& req) {
  const std::int64_t polling =
      config_.running ? static_cast<std::int64_t>(config_.running().size()) : 0;
  std::string store_fault = config_.check_store ? config_.check_store(req.stop) : std::string();
  // The key is read from the store: with the store down it cannot be told.
  std::string key_fault = !store_fault.empty() ? std::string("not checked: the store is unavailable")
                          : config_.check_key ? config_.check_key(req.stop)
                                              : std::string();
  const bool ok = store_fault.empty() && key_fault.empty();
  auto state = [](const std::string& fault) { return fault.empty() ? std::string("ok") : fault; };
  Response r = json_response(ok ? 200 : 503, nlohmann::json{{"key", state(key_fault)},
                                                           {"ok", ok},
                                                           {"polling", polling},
                                                           {"store", state(store_fault)},
                                                           {"version", config_.version}});
  if (!ok) r.headers.emplace_back("Retry-After", std::string(kRetryAfterSeconds));
  return r;
}

Response Server::live(Request&) {
  return json_response(200, nlohmann::json{{"ok", true}, {"version", config_.version}});
}

Response Server::get_app(Request& req, const store::App& app) {
  auto stats = apps_.event_stats(req.stop, app.id);
  if (!stats.ok()) return server_error(stats.error(), req);
  nlohmann::json events = nlohmann::json::object();
  for (const auto& [status, count] : *stats) events[status] = count;
  nlohmann::ordered_json body;
  body["app"] = store::to_json(app);
  body["events"] = nlohmann::ordered_json(events);
  return json_response(200, body);
}

}  // namespace jovix::api
