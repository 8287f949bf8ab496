// What the console's pieces share inside the module: the console's state,
// the signed-in session of a request, and the handlers the route table
// registers.
#pragma once

#include "jovix/internal/api/connect.h"
#include "jovix/internal/api/http.h"
#include "jovix/internal/console/client_address.h"
#include "jovix/internal/console/console.h"
#include "jovix/internal/console/errors.h"
#include "jovix/internal/safehttp/safehttp.h"

#include <kainjow/mustache.hpp>
#include <nlohmann/json.hpp>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace jovix::console {

using mustache = kainjow::mustache::mustache;
using data = kainjow::mustache::data;

inline constexpr int64_t kSessionMs = 28'800'000;
inline constexpr int kCookieMaxAge = 28'800;
inline constexpr int64_t kAttemptWindowMs = 900'000;
inline constexpr std::size_t kBodyLimit = 65'536;

struct Session {
  store::User user;
  std::string token;  // the raw cookie value
};

struct Page {
  std::string name;
  std::unique_ptr<mustache> content;
};

struct Console::State {
  store::Store& st;
  const secret::Box& box;
  Config cfg;
  std::unique_ptr<mustache> layout;
  std::map<std::string, Page> pages;
  // A template keeps its last error while it renders: one render at a time.
  std::mutex render_mu;
  // The test pings' client runs on a thread of its own.
  boost::asio::io_context io;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work;
  safehttp::Client ping;
  std::thread io_thread;
  // Binds bots as the API's connect routes do.
  api::Connector connector;
  TrustedProxies proxies;

  State(store::Store& s, const secret::Box& b, Config c);
  ~State();
};
using State = Console::State;

// The body of an action: a JSON object; texts() reads a key as text (a
// missing key or another type is ""), flag() is true only for JSON true.
struct Body {
  nlohmann::json value = nlohmann::json::object();
  std::string text(const std::string& key) const;
  bool flag(const std::string& key) const;
};

// ---- Request helpers (session.cpp) ----
std::optional<Session> current(State& s, const api::Request& req);
bool same_origin(const State& s, const api::Request& req);
// The origin and content-type checks of an action, from the headers alone.
std::optional<ErrUser> check_action_headers(const State& s, const api::Request& req);
Outcome<Body> parse_body(const api::Request& req);
// The jovix_admin cookie; a negative age expires it at once.
std::string cookie(const State& s, std::string_view value, int max_age);
api::Response ok_answer();
std::string csrf_token_of(const Session& s);

// ---- Accounts (accounts.cpp) ----
// The address of the request's client: its peer, or what a trusted proxy
// says it forwards for.
std::string client_address(const State& s, const api::Request& req);
// Signs in from the client at `client` (client_address): attempts are
// counted per account and client, and per client; a refused password is
// written to the activity log.
Outcome<std::string> login(State& s, store::Context ctx, std::string_view email,
                           std::string_view password, std::string_view client);

// The client a sign-in attempt is counted for: its IPv4 address, or the /64
// network of its IPv6 address; an IPv4 address in IPv6 form counts as IPv4.
std::string login_client(std::string_view peer);
// Sign-ups are limited per client (client_address), as sign-ins are.
Outcome<std::string> signup(State& s, store::Context ctx, const Body& body,
                            std::string_view client);
Outcome<std::string> start_session(State& s, store::Context ctx, const std::string& user_id);
Outcome<store::User> new_user(State& s, store::Context ctx, const std::string& email,
                              std::string_view password, const std::string& role);
// 429 "rate_limited" with `message` once the bucket's count passes `max`.
Step limit(State& s, store::Context ctx, const std::string& bucket, int64_t max,
           const char* message);

// ---- Actions (actions.cpp) ----
// An action's result: a JSON value to answer, or null for {"ok": true};
// `set_cookie` is sent with it.
struct ActionResult {
  nlohmann::ordered_json value;
  std::string set_cookie;
};
using Action = std::function<Outcome<ActionResult>(State&, api::Request&, const Session&, const Body&)>;
struct ActionRoute {
  std::string pattern;
  bool admin = false;
  Action run;
  bool held = false;  // waits on the network (api::Work::held)
};
std::vector<ActionRoute> action_routes();
// Connecting a Telegram bot, and a WeChat login with its QR code drawn as a
// data: URI "qrSvg" (connect_actions.cpp).
std::vector<ActionRoute> connect_action_routes();
// The user text of an app rule error.
std::string localize(const base::Error& e);

// ---- Pages (pages.cpp, render.cpp) ----
using PageHandler = std::function<api::Response(State&, api::Request&, const Session&)>;
struct PageRoute {
  std::string pattern;
  bool admin = false;
  PageHandler run;
};
std::vector<PageRoute> page_routes();
// The sign-in and sign-up pages, which need no session.
api::Response login_page(State& s, api::Request& req, bool signup);
// Renders a page into the layout. `page_data` is the page's own map.
api::Response render(State& s, const api::Request& req, const Session* session,
                     const std::string& page, const std::string& title, const std::string& active,
                     const data& page_data);
base::Status parse_templates(State& s);
api::Response redirect(std::string location);

// ---- Built-in files (files.cpp, generated) ----
// The file's text under its path ("assets/admin.js"), or none.
const std::string* builtin_file(std::string_view path);

}  // namespace jovix::console
