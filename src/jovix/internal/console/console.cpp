#include "jovix/internal/console/console.h"

#include "jovix/internal/console/auth.h"
#include "jovix/internal/console/state.h"
#include "jovix/pkg/mime/types.h"

#include <any>
#include <chrono>

namespace jovix::console {

namespace {

constexpr const char* kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src 'self'; form-action 'self'; base-uri 'none'; frame-ancestors 'none'";

// The security headers of every answer but the icon's.
api::Response secured(api::Response r, const api::Request& req) {
  r.headers.emplace_back("Content-Security-Policy", kPolicy);
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  r.headers.emplace_back("Referrer-Policy", "same-origin");
  if (req.path.rfind("/admin/assets/", 0) != 0) r.headers.emplace_back("Cache-Control", "no-store");
  return r;
}

api::Response action_answer(Outcome<ActionResult> out, const api::Request& req) {
  if (!out.ok()) return error_answer(out.failure(), req);
  api::Response r = out->value.is_null() ? ok_answer() : api::json_response(200, out->value);
  if (!out->set_cookie.empty()) r.headers.emplace_back("Set-Cookie", out->set_cookie);
  return r;
}

api::Response too_large() {
  return api::error_response(413, "payload_too_large", "请求内容过大。");
}

std::string extension(std::string_view name) {
  auto dot = name.rfind('.');
  return dot == std::string_view::npos ? "" : std::string(name.substr(dot));
}

}  // namespace

Console::State::State(store::Store& s, const secret::Box& b, Config c)
    : st(s),
      box(b),
      cfg(std::move(c)),
      work(boost::asio::make_work_guard(io)),
      ping(io.get_executor(), std::chrono::seconds(10), cfg.allow_private_webhooks),
      io_thread([this] { io.run(); }),
      connector(cfg.api, s, b) {}

Console::State::~State() {
  work.reset();
  io.stop();
  if (io_thread.joinable()) io_thread.join();
}

Console::Console(std::unique_ptr<State> state) : s_(std::move(state)) {}
Console::~Console() = default;

base::Result<std::unique_ptr<Console>> Console::make(store::Store& st, const secret::Box& box,
                                                      Config cfg) {
  auto proxies = TrustedProxies::parse(cfg.trusted_proxies);
  if (!proxies.ok()) return std::move(proxies).error();
  auto state = std::make_unique<State>(st, box, std::move(cfg));
  state->proxies = std::move(*proxies);
  if (auto parsed = parse_templates(*state); !parsed.ok()) return std::move(parsed).error();
  return std::unique_ptr<Console>(new Console(std::move(state)));
}

void Console::register_routes(api::Server& server) {
  State* s = s_.get();

  server.add_route({"GET", "/admin/assets/{name}", 0, nullptr, [](api::Request& req) {
                      const std::string& name = req.params.at("name");
                      const std::string* file = builtin_file("assets/" + name);
                      if (!file) return secured(api::text_response(404, "404 page not found"), req);
                      api::Response r;
                      r.headers = {{"Content-Type", std::string(mime::type_by_extension(extension(name)))},
                                   {"Cache-Control", "public, max-age=300"}};
                      r.body = *file;
                      return secured(std::move(r), req);
                    }});
  server.add_route({"GET", "/favicon.svg", 0, nullptr, [](api::Request&) {
                      api::Response r;
                      r.headers = {{"Content-Type", "image/svg+xml"},
                                   {"Cache-Control", "public, max-age=86400"}};
                      r.body = *builtin_file("assets/favicon.svg");
                      return r;
                    }});
  server.add_route({"GET", "/admin/login", 0, nullptr, [s](api::Request& req) {
                      return secured(login_page(*s, req, false), req);
                    }});
  server.add_route({"GET", "/admin/signup", 0, nullptr, [s](api::Request& req) {
                      return secured(login_page(*s, req, true), req);
                    }});

  // Sign-in and sign-up need no session: the origin test is their guard.
  auto public_action = [s](std::function<Outcome<std::string>(State&, api::Request&, const Body&)> run) {
    api::Route r;
    r.method = "POST";
    r.body_limit = kBodyLimit;
    r.too_large = [] { return too_large(); };
    r.admit = [s](api::Request& req) -> std::optional<api::Response> {
      if (auto refused = check_action_headers(*s, req)) {
        return secured(api::error_response(refused->status, refused->code, refused->message), req);
      }
      return std::nullopt;
    };
    r.handle = [s, run](api::Request& req) {
      auto body = parse_body(req);
      if (!body.ok()) return secured(error_answer(body.failure(), req), req);
      auto token = run(*s, req, *body);
      if (!token.ok()) return secured(error_answer(token.failure(), req), req);
      api::Response ok = ok_answer();
      ok.headers.emplace_back("Set-Cookie", cookie(*s, *token, kCookieMaxAge));
      return secured(std::move(ok), req);
    };
    return r;
  };
  api::Route login_route = public_action([](State& st, api::Request& req, const Body& b) {
    return login(st, req.stop, b.text("email"), b.text("password"), client_address(st, req));
  });
  login_route.pattern = "/admin/api/login";
  server.add_route(std::move(login_route));
  api::Route signup_route = public_action(
      [](State& st, api::Request& req, const Body& b) {
        return signup(st, req.stop, b, client_address(st, req));
      });
  signup_route.pattern = "/admin/api/signup";
  server.add_route(std::move(signup_route));

  // A page finds its session while it is admitted, so a signed-in
  // browser's connection loses the limits of one that shows no one.
  for (PageRoute& page : page_routes()) {
    api::Route r;
    r.method = "GET";
    r.pattern = page.pattern;
    r.admit = [s](api::Request& req) -> std::optional<api::Response> {
      if (auto me = current(*s, req)) req.admitted = std::move(*me);
      return std::nullopt;
    };
    r.handle = [s, admin = page.admin, run = std::move(page.run)](api::Request& req) {
      const auto* me = std::any_cast<Session>(&req.admitted);
      if (!me) return secured(redirect("/admin/login"), req);
      if (admin && me->user.role != "admin") return secured(redirect("/admin"), req);
      return secured(run(*s, req, *me), req);
    };
    server.add_route(std::move(r));
  }

  // Actions: the origin, content type, session, role and CSRF token are
  // checked from the headers, before any byte of the body is read.
  std::vector<ActionRoute> actions = action_routes();
  for (ActionRoute& a : connect_action_routes()) actions.push_back(std::move(a));
  for (ActionRoute& action : actions) {
    api::Route r;
    r.method = "POST";
    r.pattern = action.pattern;
    r.body_limit = kBodyLimit;
    r.too_large = [] { return too_large(); };
    r.work = action.held ? api::Work::held : api::Work::quick;
    r.admit = [s, admin = action.admin](api::Request& req) -> std::optional<api::Response> {
      std::optional<ErrUser> refused = check_action_headers(*s, req);
      std::optional<Session> me;
      if (!refused) {
        me = current(*s, req);
        if (!me) {
          refused = user_err(401, "admin_unauthorized", "请先登录。");
        } else if (admin && me->user.role != "admin") {
          refused = user_err(403, "forbidden", "需要系统管理员权限。");
        } else if (!api::constant_time_equal(req.header("X-CSRF-Token").value_or(""),
                                             csrf_token(me->token))) {
          refused = user_err(403, "invalid_csrf", "页面已失效，请刷新后重试。");
        }
      }
      if (refused) {
        return secured(api::error_response(refused->status, refused->code, refused->message), req);
      }
      req.admitted = std::move(*me);
      return std::nullopt;
    };
    r.handle = [s, run = std::move(action.run)](api::Request& req) {
      const auto& me = std::any_cast<const Session&>(req.admitted);
      auto body = parse_body(req);
      if (!body.ok()) return secured(error_answer(body.failure(), req), req);
      return secured(action_answer(run(*s, req, me, *body), req), req);
    };
    server.add_route(std::move(r));
  }
}

}  // namespace jovix::console
