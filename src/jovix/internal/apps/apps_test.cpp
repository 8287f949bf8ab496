#include "jovix/internal/apps/apps.h"

#include "temp_home.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <mutex>
#include <thread>

namespace jovix::apps {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

TEST(AppRules, NamesAreTrimmedAndCountedInCharacters) {
  std::string hundred, hundred_one;
  for (int i = 0; i < 100; ++i) hundred += "\xe5\xba\x94";  // 应, three bytes
  hundred_one = hundred + "\xe5\xba\x94";
  struct Case {
    std::string in;
    bool required;
    std::string out;  // the trimmed name, or the error text
    bool ok;
  };
  const Case cases[] = {
      {"  Support bot \t", true, "Support bot", true},
      {"   ", true, "name is required", false},
      {"", true, "name is required", false},
      {"   ", false, "", true},
      {hundred, true, hundred, true},
      {" " + hundred + " ", true, hundred, true},
      {hundred_one, true, "name is too long (max 100 characters)", false},
      {std::string(101, 'a'), false, "name is too long (max 100 characters)", false},
  };
  for (const Case& c : cases) {
    auto r = valid_name(c.in, c.required);
    ASSERT_EQ(r.ok(), c.ok) << c.in;
    EXPECT_EQ(r.ok() ? *r : r.error().full(), c.out) << c.in;
  }
}

TEST(AppRules, WebhookUrlsMustBeHttpWithAHostAndNoUser) {
  const std::string long_path = "https://hooks.example.com/" + std::string(2000 - 26, 'p');
  ASSERT_EQ(long_path.size(), 2000u);
  struct Case {
    std::string in;
    const char* out;  // nullptr: refused
  };
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {" https://hooks.example.com/in ", "https://hooks.example.com/in"},
      {"HTTPS://Hooks.Example.com/In?x=1", "HTTPS://Hooks.Example.com/In?x=1"},
      {"http://10.0.0.1:8080/hook", "http://10.0.0.1:8080/hook"},
      {long_path, long_path.c_str()},
      {long_path + "p", nullptr},
      {"ftp://files.example.com/x", nullptr},
      {"mailto:ops@example.com", nullptr},
      {"https://user:pass@hooks.example.com/", nullptr},
      {"https://user@hooks.example.com/", nullptr},
      {"https://@hooks.example.com/", nullptr},
      {"https:///path-only", nullptr},
      {"hooks.example.com/in", nullptr},
      {"/relative", nullptr},
      {"not a url", nullptr},
  };
  for (const Case& c : cases) {
    auto r = valid_webhook_url(c.in);
    if (c.out) {
      ASSERT_TRUE(r.ok()) << c.in << ": " << r.error().full();
      EXPECT_EQ(*r, c.out);
    } else {
      ASSERT_FALSE(r.ok()) << c.in;
      EXPECT_EQ(r.error().full(), "webhook URL must be an http(s) URL");
    }
  }
}

class AppAdmin : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = store::Store::open({}, (dir_.path() / "jovix.db").string());
    ASSERT_TRUE(s.ok()) << s.error().full();
    st_ = std::move(*s);
    box_ = *secret::Box::make("admin test key");
  }
  mirvane::testing::TempDir dir_;
  std::unique_ptr<store::Store> st_;
  secret::Box box_;
};

TEST_F(AppAdmin, CreateMakesTheAppWithASealedSecretAndOneDefaultKey) {
  auto made = create({}, *st_, box_, "usr_1", "  Shop  ", " https://hooks.example.com/in ");
  ASSERT_TRUE(made.ok()) << made.error().full();
  EXPECT_TRUE(made->app.id.starts_with("app_"));
  EXPECT_EQ(made->app.id.size(), 28u);
  EXPECT_TRUE(made->api_key.starts_with("jovix_"));
  auto stored = st_->get_app({}, made->app.id);
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(stored->name, "Shop");
  EXPECT_EQ(stored->webhook_url, "https://hooks.example.com/in");
  EXPECT_TRUE(stored->webhook_secret.starts_with("enc:v1:")) << stored->webhook_secret;
  auto plain = webhook_secret(box_, *stored);
  ASSERT_TRUE(plain.ok());
  EXPECT_TRUE(plain->starts_with(secret::kWebhookSecretPrefix));
  EXPECT_EQ(plain->size(), 54u);

  auto keys = st_->list_api_keys({}, made->app.id);
  ASSERT_TRUE(keys.ok());
  ASSERT_EQ(keys->size(), 1u);
  EXPECT_EQ((*keys)[0].name, "default");
  EXPECT_EQ((*keys)[0].prefix, made->api_key.substr(0, 12));
  auto owner = st_->app_by_key_hash({}, secret::hash_key(made->api_key));
  ASSERT_TRUE(owner.ok());
  EXPECT_EQ(owner->app.id, made->app.id);

  for (auto [name, url] : {std::pair{"", "https://x.example"}, std::pair{"ok", "ftp://x"}}) {
    auto bad = create({}, *st_, box_, "usr_1", name, url);
    EXPECT_FALSE(bad.ok()) << name << " " << url;
  }
  auto all = st_->list_owned_apps({}, "usr_1");
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all->size(), 1u);
}

TEST_F(AppAdmin, KeysStopAtTwoActiveAndRotationReplacesTheSecret) {
  auto made = create({}, *st_, box_, "usr_1", "Shop", "");
  ASSERT_TRUE(made.ok()) << made.error().full();
  auto second = issue_key({}, *st_, made->app.id, "  ci  ");
  ASSERT_TRUE(second.ok()) << second.error().full();
  EXPECT_EQ(second->record.name, "ci");
  EXPECT_TRUE(second->record.id.starts_with("key_"));
  auto third = issue_key({}, *st_, made->app.id, "");
  ASSERT_FALSE(third.ok());
  EXPECT_TRUE(is_too_many_keys(third.error()));
  EXPECT_EQ(third.error().full(), "an app can have at most 2 active API keys; revoke one first");
  ASSERT_TRUE(st_->revoke_api_key({}, second->record.id).ok());
  auto again = issue_key({}, *st_, made->app.id, "");
  ASSERT_TRUE(again.ok()) << again.error().full();
  EXPECT_EQ(st_->count_active_keys({}, made->app.id).value(), 2);

  store::App app = made->app;
  const std::string before = *webhook_secret(box_, app);
  Rotated r = rotate_webhook_secret({}, *st_, box_, app);
  ASSERT_TRUE(r.saved.ok());
  EXPECT_NE(r.secret, before);
  auto stored = st_->get_app({}, app.id);
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(*webhook_secret(box_, *stored), r.secret);

  store::App gone = app;
  gone.id = "app_gone";
  Rotated lost = rotate_webhook_secret({}, *st_, box_, gone);
  EXPECT_FALSE(lost.saved.ok());
  EXPECT_FALSE(lost.secret.empty());
}

// A receiver for test events: the path picks the answer.
class Receiver {
 public:
  Receiver() : acceptor_(ioc_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    asio::co_spawn(ioc_, accept(), asio::detached);
    thread_ = std::thread([this] { ioc_.run(); });
  }
  ~Receiver() {
    ioc_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + path;
  }
  std::mutex mu;
  std::vector<http::request<http::string_body>> seen;

 private:
  asio::awaitable<void> accept() {
    for (;;) {
      tcp::socket s = co_await acceptor_.async_accept(asio::use_awaitable);
      asio::co_spawn(ioc_, serve(std::move(s)), asio::detached);
    }
  }
  asio::awaitable<void> serve(tcp::socket s) {
    beast::flat_buffer buf;
    try {
      http::request<http::string_body> req;
      co_await http::async_read(s, buf, req, asio::use_awaitable);
      {
        std::lock_guard lock(mu);
        seen.push_back(req);
      }
      const std::string target(req.target());
      http::response<http::string_body> res{http::status::no_content, req.version()};
      if (target == "/html") {
        res.result(http::status::not_found);
        res.body() = "<html><body>Not Found</body></html>";
      } else if (target == "/long") {
        res.result(http::status::internal_server_error);
        res.body() = std::string(200, 'e');
      } else if (target == "/short") {
        res.result(http::status::bad_gateway);
        res.body() = "  upstream down\n";
      }
      res.keep_alive(false);
      res.prepare_payload();
      co_await http::async_write(s, res, asio::use_awaitable);
    } catch (const std::exception&) {
      // the peer went away
    }
  }
  asio::io_context ioc_;
  tcp::acceptor acceptor_;
  std::thread thread_;
};

TEST_F(AppAdmin, PingSendsASignedTestEventAndReportsTheAnswer) {
  Receiver rx;
  asio::io_context ioc;
  auto work = asio::make_work_guard(ioc);
  std::thread runner([&] { ioc.run(); });
  safehttp::Client open(ioc.get_executor(), std::chrono::seconds(10), true);
  safehttp::Client strict(ioc.get_executor(), std::chrono::seconds(10), false);
  auto made = create({}, *st_, box_, "usr_1", "Shop", rx.url("/ok"));
  ASSERT_TRUE(made.ok()) << made.error().full();
  store::App app = made->app;

  struct Case {
    std::string path;
    bool ok;
    int64_t status;
    std::string error;
  };
  const Case cases[] = {
      {"/ok", true, 204, ""},
      {"/html", false, 404, "HTTP 404"},
      {"/long", false, 500, "HTTP 500: " + std::string(120, 'e') + "\xe2\x80\xa6"},
      {"/short", false, 502, "HTTP 502: upstream down"},
  };
  for (const Case& c : cases) {
    app.webhook_url = rx.url(c.path);
    PingResult r = ping({}, open, box_, app, "jovix/0.1.0");
    EXPECT_EQ(r.ok, c.ok) << c.path;
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(r.error, c.error) << c.path;
    EXPECT_GE(r.duration_ms, 0);
  }
  EXPECT_EQ(to_json(PingResult{true, 204, "", 7}).dump(),
            R"({"ok":true,"status":204,"durationMs":7})");
  EXPECT_EQ(to_json(PingResult{false, 0, "x", 3}).dump(),
            R"({"ok":false,"status":0,"error":"x","durationMs":3})");

  // The first request as the receiver saw it: a delivery's headers, a ping body.
  http::request<http::string_body> first;
  {
    std::lock_guard lock(rx.mu);
    ASSERT_EQ(rx.seen.size(), 4u);
    first = rx.seen[0];
  }
  auto body = nlohmann::ordered_json::parse(first.body());
  EXPECT_EQ(body["type"], "ping");
  EXPECT_EQ(body["app"]["id"], app.id);
  EXPECT_EQ(body["app"]["name"], "Shop");
  EXPECT_EQ(std::string(first["X-Jovix-Event-Id"]), body["id"].get<std::string>());
  EXPECT_EQ(std::string(first["X-Jovix-Event-Type"]), "ping");
  EXPECT_EQ(std::string(first[http::field::user_agent]), "jovix/0.1.0");
  EXPECT_EQ(std::string(first[http::field::content_type]), "application/json");
  std::vector<std::string> keys;
  for (auto& [k, v] : body.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"app", "createdAt", "id", "type"}));
  const std::string sig(first["X-Jovix-Signature"]);
  const std::string t = sig.substr(2, sig.find(',') - 2);
  {
    std::ofstream(dir_.path() / "msg", std::ios::binary) << t + "." + first.body();
    const std::string cmd = "openssl dgst -sha256 -hex -r -hmac '" + *webhook_secret(box_, app) +
                            "' '" + (dir_.path() / "msg").string() + "'";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char out[200] = {};
    size_t n = std::fread(out, 1, sizeof out - 1, p);
    ::pclose(p);
    std::string hex(out, n);
    EXPECT_EQ(sig, "t=" + t + ",v1=" + hex.substr(0, hex.find(' ')));
  }

  app.webhook_url = rx.url("/ok");
  PingResult refused = ping({}, strict, box_, app, "jovix/0.1.0");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.status, 0);
  EXPECT_NE(refused.error.find(safehttp::kNotPublic), std::string::npos) << refused.error;
  app.webhook_url = "";
  PingResult none = ping({}, open, box_, app, "jovix/0.1.0");
  EXPECT_EQ(none.error, "no webhook URL configured");
  EXPECT_EQ(none.duration_ms, 0);
  {
    std::lock_guard lock(rx.mu);
    EXPECT_EQ(rx.seen.size(), 4u);
  }
  work.reset();
  runner.join();
}

}  // namespace
}  // namespace jovix::apps
