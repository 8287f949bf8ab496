// The gateway's REST API under /v1: its route table, the calling app's
// authentication by bearer API key (or the sidecar's static token), and
// the two routes that need nothing else, GET /healthz and GET /v1/app.
// The server keeps no state between requests; every handler works from the
// store, bound to the calling app's id.
#pragma once

#include "base/result.h"
#include "jovix/internal/api/app_source.h"
#include "jovix/internal/api/router.h"
#include "jovix/internal/store/store.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace jovix::api {

// Request body caps of the /v1 routes, in bytes.
inline constexpr std::size_t kLoginBodyLimit = 4096;
inline constexpr std::size_t kTelegramBodyLimit = 4096;
inline constexpr std::size_t kLinkBodyLimit = 8192;
inline constexpr std::size_t kMessageBodyLimit = 40u << 20;
inline constexpr std::size_t kTypingBodyLimit = 4096;
inline constexpr std::size_t kNackBodyLimit = 4096;
inline constexpr std::size_t kMediaBodyLimit = 25u << 20;

// Requests of one API key in progress at once, event streams included; one
// more answers 429 until one of them ends. The sidecar's token is not capped.
inline constexpr std::size_t kKeyRequestLimit = 16;

struct Config {
  std::string ilink_base_url;     // empty: the WeChat client's default
  std::string cdn_base_url;       // empty: the media CDN's default
  std::string telegram_base_url;  // empty: the Bot API's default
  std::int64_t media_ttl_ms = 0;  // 0: 24 h
  std::string version;            // reported by the health route
  // The ids of the accounts this process polls; may be empty (none).
  std::function<std::vector<std::string>()> running;
  // A bearer token that stands for the app `static_app_id` without an API
  // key (the sidecar's); empty in serve.
  std::string static_token;
  std::string static_app_id;
  std::chrono::milliseconds event_claim_ttl{0};      // 0 or less: 120 s
  std::chrono::milliseconds event_poll_interval{0};  // 0 or less: 250 ms
  std::size_t key_request_limit = 0;                 // 0: kKeyRequestLimit
  // What GET /healthz checks besides the process: the store answers, and
  // the configured key opens what it holds. Each returns "" when all is
  // well, else what is wrong; an unset check counts as passed.
  std::function<std::string(store::Context)> check_store;
  std::function<std::string(store::Context)> check_key;
  // Called after a bot was bound or its token changed, so the pollers
  // pick it up at once rather than at their next tick; may be unset.
  std::function<void()> bot_connected;
};

// The answer for a store that cannot be reached: 503 "unavailable" with a
// Retry-After hint, never an answer that blames the caller.
Response store_unavailable();

// A handler of an authenticated route: runs with the calling app.
using AppHandler = std::function<Response(Request&, const store::App&)>;

class Server {
 public:
  // `apps` must outlive the server.
  Server(AppSource& apps, Config config);

  const Config& config() const { return config_; }

  // The route table as built so far: /healthz, /v1/app and every route
  // added with add_app_route.
  std::shared_ptr<const Router> handler() const { return router_; }

  // Adds a /v1 route that runs only for an authenticated app, with the
  // request body capped at `body_limit` bytes (0: no body is read); a
  // handler that waits on WeChat or Telegram is `Work::held`.
  void add_app_route(std::string method, std::string pattern, std::size_t body_limit,
                     AppHandler handler, Work work = Work::quick);
  // The same with its own answer to a body over the limit.
  void add_app_route(std::string method, std::string pattern, std::size_t body_limit,
                     AppHandler handler, std::function<Response()> too_large);

  // Adds a route that needs no app: the serve role's own pages.
  void add_route(Route route) { router_->add(std::move(route)); }

  // The calling app from the request's Authorization header, or the 401 or
  // 403 answer. Runs before any byte of the body is read.
  struct Auth {
    std::optional<store::App> app;
    std::string key;  // the API key's id; empty for the sidecar's token
    Response refusal;
  };
  Auth auth_app(const Request& req);

  // The answer for a failed store call: 404 not_found for a missing row, no
  // answer for a request whose client went away, otherwise an ERROR record
  // "api error" and store_unavailable().
  static Response server_error(const mirvane::base::Error& error, const Request& req);

 private:
  Response health(Request& req);
  Response live(Request& req);
  Response get_app(Request& req, const store::App& app);
  void add_app_route(std::string method, std::string pattern, std::size_t body_limit,
                     AppHandler handler, std::function<Response()> too_large, Work work);

  class KeySlots;

  AppSource& apps_;
  Config config_;
  std::shared_ptr<Router> router_;
  std::shared_ptr<KeySlots> slots_;
};

// Compares two texts in time that depends only on their lengths: texts of
// different lengths are unequal, texts of equal length are compared over
// every byte.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace jovix::api
