/*
 * Runs the /v1 server behind a real HTTP listener on loopback and checks the status, headers and
 * exact bytes that come back. The fixture puts an in-memory app source under the server, adds two
 * small routes of its own and starts a listener; tests then send raw requests and compare the
 * answers. Handlers run on other threads than the test, so what both sides touch is atomic or
 * behind the source's mutex. A listener has to be shut down before the fixture is started again,
 * because starting replaces the objects it uses. Two tests at the end call plain functions and
 * need no server.
 */
#include "jovix/internal/api/server.h"

#include "jovix/internal/api/http_server.h"
#include "jovix/internal/api/test_client.h"
#include "base/diag.h"
#include "jovix/internal/secret/secret.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace jovix::api {
namespace {

using testing::RawClient;
using testing::request;

// The apps and keys the tests authenticate against, held in memory.
class MemoryApps : public AppSource {
 public:
  struct Key {
    std::string app_id;
    std::string key_id;
    std::int64_t last_used_at = 0;
  };

  // Takes no lock, like add_key: start() calls both before the new listener exists, so no request
  // can be reading the maps. Adding the same id again overwrites the row, which lets start() run
  // twice in one test.
  void add_app(store::App app) { apps_[app.id] = std::move(app); }
  // Stores the key under its hash, since app_by_key_hash is handed a hash and not the plain key.
  // The hash function has to be the one the server applies to the bearer token, or no key would be
  // found.
  void add_key(const std::string& plain, Key key) { keys_[secret::hash_key(plain)] = key; }

  mirvane::base::Result<store::App> get_app(store::Context, std::string_view id) override {
    std::lock_guard lock(mu_);
    if (fail_) return mirvane::base::Error("database is locked");
    auto it = apps_.find(std::string(id));
    if (it == apps_.end()) return store::not_found();
    return it->second;
  }
  mirvane::base::Result<store::KeyOwner> app_by_key_hash(store::Context,
                                                         std::string_view hash) override {
    std::lock_guard lock(mu_);
    // Counted before the search, so a miss counts too. The test of the changed static token relies
    // on this: its failed lookup has to raise the count by one.
    ++hash_lookups;
    auto it = keys_.find(std::string(hash));
    if (it == keys_.end()) return store::not_found();
    // A disabled app is returned like any other, with its flag set; turning that into a 403 is
    // left to the caller. A key whose app is missing counts as not found.
    auto app = apps_.find(it->second.app_id);
    if (app == apps_.end()) return store::not_found();
    return store::KeyOwner{app->second, it->second.key_id, it->second.last_used_at};
  }
  mirvane::base::Status touch_api_key(store::Context, std::string_view key_id) override {
    std::lock_guard lock(mu_);
    ++touches;
    // Keys are indexed by hash but touched by id, hence the scan. Storing the time makes the next
    // request see a recent use; without it, a request soon after would be recorded again. now()
    // takes no lock, so calling it with mu_ held cannot deadlock.
    for (auto& [h, k] : keys_)
      if (k.key_id == key_id) k.last_used_at = now();
    return {};
  }
  std::int64_t now() const override {
    // Loaded once, so the null check and the call use the same pointer even if a test swaps the
    // clock in between.
    const store::Clock c = clock.load();
    return c ? c() : store::system_now();
  }
  mirvane::base::Result<std::map<std::string, std::int64_t>> event_stats(
      store::Context, std::string_view app_id) override {
    std::lock_guard lock(mu_);
    // A set error wins over stored counts, so a test can make the call fail and keep its counts in
    // place.
    if (stats_error_) return *stats_error_;
    auto it = stats_.find(std::string(app_id));
    // An app without counts gets an empty map, not an error; it shows up as "events":{} in the
    // answer.
    if (it == stats_.end()) return std::map<std::string, std::int64_t>{};
    return it->second;
  }

  void set_stats(const std::string& app, std::map<std::string, std::int64_t> s) {
    std::lock_guard lock(mu_);
    stats_[app] = std::move(s);
  }
  void set_stats_error(std::optional<mirvane::base::Error> e) {
    std::lock_guard lock(mu_);
    stats_error_ = std::move(e);
  }

  std::atomic<int> hash_lookups{0};
  std::atomic<int> touches{0};
  // The clock of the keys' last use; none: the system clock.
  std::atomic<store::Clock> clock{nullptr};

 private:
  std::mutex mu_;
  bool fail_ = false;
  std::map<std::string, store::App> apps_;
  std::map<std::string, Key> keys_;
  std::map<std::string, std::map<std::string, std::int64_t>> stats_;
  std::optional<mirvane::base::Error> stats_error_;
};

// Shares the "jovix_" start with the API keys, so a wrong static token still looks like a key and
// goes on to the hash lookup.
const std::string kStatic = "jovix_local_" + std::string(48, 'a');
const std::string kKey = "jovix_" + std::string(48, '1');
const std::string kDisabledKey = "jovix_" + std::string(48, '2');
// Well formed but never added to the source, so it stands for an unknown key.
const std::string kOtherKey = "jovix_" + std::string(48, '3');

// Ends with CRLF because request() pastes header text in as it is; further header lines can be
// appended directly.
std::string bearer(const std::string& token) { return "Authorization: Bearer " + token + "\r\n"; }

class ApiFrame : public ::testing::Test {
 protected:
  void SetUp() override { start(kStatic, "app_local"); }

  // Builds the whole stack: rows, config, server, routes, listener. On a second call the old
  // Server is replaced while the old HttpServer still exists, so http has to be shut down first.
  // The keys are added again with last use 0.
  void start(const std::string& token, const std::string& static_app) {
    apps.add_app({"app_local", "local", "local", "", "", false, 1000});
    apps.add_app({"app_one", "usr_1", "One <&>", "https://h.example/hook", "sealed", false, 2000});
    apps.add_app({"app_off", "usr_1", "Off", "", "", true, 3000});
    apps.add_key(kKey, {"app_one", "key_one", 0});
    apps.add_key(kDisabledKey, {"app_off", "key_off", 0});
    Config c;
    c.version = "0.1.0";
    c.running = [] { return std::vector<std::string>{"acc_1", "acc_2"}; };
    c.static_token = token;
    c.static_app_id = static_app;
    server = std::make_unique<Server>(apps, c);
    // A route with a JSON body of at most 4,096 bytes, as the typing route.
    server->add_app_route("POST", "/v1/typing", kTypingBodyLimit,
                          [this](Request& r, const store::App& app) {
                            // Counted before decoding, so the counter tells whether the handler
                            // ran at all, even for a body that fails to decode.
                            ++handled;
                            auto d = decode_body(r.body);
                            if (!d.value) return d.error;
                            return json_response(200, nlohmann::json{{"app", app.id}});
                          });
    server->add_app_route("GET", "/v1/accounts/{id}", 0, [](Request& r, const store::App&) {
      return json_response(200, nlohmann::json{{"id", r.params.at("id")}});
    });
    http = std::make_unique<HttpServer>(server->handler());
    // Port 0 lets the system pick a free port, which call() reads back from http. A failed
    // assertion here leaves start() before the listener is started.
    ASSERT_TRUE(http->listen("127.0.0.1", 0).ok());
    http->start();
  }

  void TearDown() override { http->shutdown(std::chrono::seconds(10)); }

  // Opens a new connection for this one request. For HEAD the reader has to be told that no body
  // follows, or it would wait for the bytes that Content-Length announces.
  testing::Answer call(const std::string& method, const std::string& target,
                       const std::string& headers = "", const std::string& body = "") {
    RawClient c(http->port());
    return c.exchange(request(method, target, headers, body), method == "HEAD");
  }

  // Declared before server, so it is destroyed after it: the server keeps a reference to this
  // source.
  MemoryApps apps;
  std::unique_ptr<Server> server;
  std::unique_ptr<HttpServer> http;
  std::atomic<int> handled{0};
};

// The exact bytes of an error answer, final newline included. The message is inserted without
// escaping, so callers pass it already in its JSON form.
std::string error_body(const std::string& code, const std::string& message) {
  return "{\"error\":{\"code\":\"" + code + "\",\"message\":\"" + message + "\"}}\n";
}

TEST_F(ApiFrame, AuthenticatesTheCallingApp) {
  // Changes only the last character and keeps the length, so a comparison that stopped early or
  // looked at lengths alone would accept it.
  std::string changed = kStatic;
  changed.back() = 'b';
  const std::string kRequired = "Authorization: Bearer \\u003cjovix app key\\u003e required";
  struct Case {
    std::string name;
    std::string headers;
    int status;
    std::string body;
  };
  // Two different 401 messages are pinned. A header that does not yield a token starting with
  // "jovix_" gets the "required" text; this covers the double space, where the second space
  // becomes part of the token. A well-formed token that matches nothing gets "invalid API key". An
  // empty expected body means that only the status is checked.
  const std::vector<Case> cases = {
      {"no header", "", 401, error_body("unauthorized", kRequired)},
      {"lower-case scheme", "Authorization: bearer " + kKey + "\r\n", 401,
       error_body("unauthorized", kRequired)},
      {"token without the prefix", bearer("sk_" + kKey), 401,
       error_body("unauthorized", kRequired)},
      {"token not trimmed", "Authorization: Bearer  " + kKey + "\r\n", 401,
       error_body("unauthorized", kRequired)},
      {"other scheme", "Authorization: Basic " + kKey + "\r\n", 401,
       error_body("unauthorized", kRequired)},
      {"unknown key", bearer(kOtherKey), 401, error_body("unauthorized", "invalid API key")},
      {"static token with a changed digit", bearer(changed), 401,
       error_body("unauthorized", "invalid API key")},
      {"key of a disabled app", bearer(kDisabledKey), 403,
       error_body("forbidden", "app disabled")},
      {"api key", bearer(kKey), 200, ""},
      {"static token", bearer(kStatic), 200, ""},
  };
  for (const auto& c : cases) {
    auto a = call("GET", "/v1/app", c.headers);
    EXPECT_EQ(a.status, c.status) << c.name;
    if (!c.body.empty()) {
      EXPECT_EQ(a.body, c.body) << c.name;
      EXPECT_EQ(a.headers["Content-Type"], "application/json") << c.name;
    }
  }
  // The changed static token went on to the key lookup; the right one did not.
  const int before = apps.hash_lookups;
  EXPECT_EQ(call("GET", "/v1/app", bearer(kStatic)).status, 200);
  EXPECT_EQ(apps.hash_lookups, before);
  EXPECT_EQ(call("GET", "/v1/app", bearer(changed)).status, 401);
  EXPECT_EQ(apps.hash_lookups, before + 1);
}

// SetUp has already started a server for app_local, so each variant shuts the running one down
// before starting its own. A static token whose app does not exist reads like a wrong key (401),
// while a disabled app gives the same 403 as with an API key.
TEST_F(ApiFrame, StaticTokenOfAMissingOrDisabledApp) {
  http->shutdown(std::chrono::seconds(10));
  start(kStatic, "app_gone");
  EXPECT_EQ(call("GET", "/v1/app", bearer(kStatic)).body,
            error_body("unauthorized", "invalid API key"));
  http->shutdown(std::chrono::seconds(10));
  start(kStatic, "app_off");
  EXPECT_EQ(call("GET", "/v1/app", bearer(kStatic)).body, error_body("forbidden", "app disabled"));
}

// The source holds its clock in a std::atomic, which needs a trivially copyable type, so a
// capturing lambda will not do and the time is passed through a global.
std::int64_t g_now = 0;
std::int64_t test_clock() { return g_now; }

TEST_F(ApiFrame, RecordsAKeysLastUseAtMostOncePerMinute) {
  g_now = 1'800'000'000'000;
  apps.clock = &test_clock;
  struct Step {
    std::int64_t at_ms;
    int touches;
  };
  // The key starts with last use 0, so the first request records a use at 0 s. At 10 s and at
  // exactly 60 s nothing is written; at 71 s the stored use is more than a minute old and the
  // count becomes 2. The step at 71.5 s is measured from that second write, so it adds nothing.
  for (const Step& s : {Step{0, 1}, Step{10'000, 1}, Step{60'000, 1}, Step{71'000, 2},
                        Step{71'500, 2}}) {
    g_now = 1'800'000'000'000 + s.at_ms;
    EXPECT_EQ(call("GET", "/v1/app", bearer(kKey)).status, 200);
    EXPECT_EQ(apps.touches, s.touches) << "at " << s.at_ms;
  }
}

TEST_F(ApiFrame, HealthAndAppInfo) {
  auto h = call("GET", "/healthz");
  EXPECT_EQ(h.status, 200);
  // "polling":2 is the number of ids the configured running function returns. The store and key
  // checks are left unset in the fixture and therefore report "ok".
  EXPECT_EQ(h.body,
            "{\"key\":\"ok\",\"ok\":true,\"polling\":2,\"store\":\"ok\",\"version\":\"0.1.0\"}\n");
  EXPECT_EQ(h.headers["Content-Type"], "application/json");
  auto head = call("HEAD", "/healthz");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(head.headers["Content-Length"], std::to_string(h.body.size()));

  auto a = call("GET", "/v1/app", bearer(kKey));
  // The fifth value of app_one, "sealed", is absent from the expected bytes, so a change that
  // began to return it would fail here. The name "One <&>" shows that <, > and & are escaped.
  EXPECT_EQ(a.body,
            "{\"app\":{\"id\":\"app_one\",\"ownerId\":\"usr_1\",\"name\":\"One \\u003c\\u0026"
            "\\u003e\",\"webhookUrl\":\"https://h.example/hook\",\"disabled\":false,"
            "\"createdAt\":2000},\"events\":{}}\n");
  apps.set_stats("app_one", {{"pending", 2}, {"failed", 1}, {"delivered", 5}});
  // The first answer ends in "events":{}} and a newline, which is 13 bytes. Everything before that
  // is the same in both answers, so cutting at size minus 13 leaves just the events part. The
  // counts come out sorted by name, not in the order given.
  EXPECT_EQ(call("GET", "/v1/app", bearer(kKey)).body.substr(a.body.size() - 13),
            "\"events\":{\"delivered\":5,\"failed\":1,\"pending\":2}}\n");

  std::vector<std::string> logged;
  // The sink refers to the local vector, so it is removed right after the one request it should
  // record, before the vector goes out of scope.
  mirvane::base::set_log_sink([&](std::string_view l) { logged.emplace_back(l); });
  apps.set_stats_error(mirvane::base::Error("no such table: events"));
  auto failed = call("GET", "/v1/app", bearer(kKey));
  mirvane::base::set_log_sink({});
  EXPECT_EQ(failed.status, 503);
  EXPECT_EQ(failed.headers["Retry-After"], "5");
  EXPECT_EQ(failed.body,
            error_body("unavailable", "the gateway cannot reach its database; retry later"));
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("ERROR mirvane: api error error=\"no such table: events\""),
            std::string::npos)
      << logged[0];
  // The same failing call with a missing-row error takes the other branch: a not_found answer in
  // place of the 503.
  apps.set_stats_error(store::not_found());
  EXPECT_EQ(call("GET", "/v1/app", bearer(kKey)).body, error_body("not_found", "not found"));
}

TEST_F(ApiFrame, UnknownPathsAndMethods) {
  struct Case {
    std::string method, target;
    int status;
    std::string body, allow;
  };
  // The requests carry a valid key, so a 404 or 405 here comes from the route table and not from
  // authentication. An empty last segment does not fill {id}, and {id} does not span two segments.
  // A GET route also lists HEAD in Allow.
  const std::vector<Case> cases = {
      {"GET", "/v1/nothing", 404, "404 page not found\n", ""},
      {"GET", "/", 404, "404 page not found\n", ""},
      {"GET", "/v1/accounts/", 404, "404 page not found\n", ""},
      {"GET", "/v1/accounts/a/b", 404, "404 page not found\n", ""},
      {"PUT", "/v1/app", 405, "Method Not Allowed\n", "GET, HEAD"},
      {"GET", "/v1/typing", 405, "Method Not Allowed\n", "POST"},
      {"POST", "/healthz", 405, "Method Not Allowed\n", "GET, HEAD"},
  };
  for (const auto& c : cases) {
    auto a = call(c.method, c.target, bearer(kKey));
    EXPECT_EQ(a.status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(a.body, c.body) << c.method << " " << c.target;
    EXPECT_EQ(a.headers["Content-Type"], "text/plain; charset=utf-8");
    if (!c.allow.empty()) {
      EXPECT_EQ(a.headers["Allow"], c.allow) << c.method << " " << c.target;
    }
  }
  // Segments match and fill parameters unescaped.
  const std::vector<std::pair<std::string, std::string>> ids = {
      {"/v1/accounts/acc_7?x=1", "{\"id\":\"acc_7\"}\n"},
      {"/v1/accounts/acc%5F7", "{\"id\":\"acc_7\"}\n"},
      {"/v1/accounts/a%2Fb", "{\"id\":\"a/b\"}\n"},
      {"/v1/%61ccounts/x", "{\"id\":\"x\"}\n"},
  };
  for (const auto& [target, body] : ids) {
    EXPECT_EQ(call("GET", target, bearer(kKey)).body, body) << target;
  }
  // A percent sign with no digits, with one digit and with two characters that are not hex digits.
  for (const char* broken : {"/v1/accounts/%", "/v1/accounts/a%2", "/v1/accounts/%zz"}) {
    auto b = call("GET", broken, bearer(kKey));
    EXPECT_EQ(b.status, 400) << broken;
    EXPECT_EQ(b.body, "400 Bad Request\n") << broken;
  }
}

TEST_F(ApiFrame, DecodesAndCapsRequestBodies) {
  struct Case {
    std::string name, body;
    int status;
    std::string message_start;  // of the error message; empty for 200
  };
  const std::string big = "{\"chatId\":\"" + std::string(5000, 'x') + "\"}";
  // The text around the filler is 8 bytes, {"a":" being 6 and "} being 2, so 4,088 letters make
  // exactly 4,096: the largest body the route accepts.
  const std::string at_cap = "{\"a\":\"" + std::string(4096 - 8, 'y') + "\"}";
  ASSERT_EQ(at_cap.size(), 4096u);
  const std::vector<Case> cases = {
      {"one brace", "{", 400, "invalid JSON body: "},
      {"not json", "hello", 400, "invalid JSON body: "},
      {"over the cap", big, 413, "request body too large"},
      {"at the cap", at_cap, 200, ""},
      {"trailing bytes ignored", "{\"a\":1} and more", 200, ""},
  };
  for (const auto& c : cases) {
    auto a = call("POST", "/v1/typing", bearer(kKey), c.body);
    EXPECT_EQ(a.status, c.status) << c.name;
    if (c.status != 200) {
      auto j = nlohmann::json::parse(a.body);
      EXPECT_EQ(j["error"]["code"], c.status == 413 ? "payload_too_large" : "invalid_request")
          << c.name;
      // Only the start is compared, because the rest of the message is the parser's own wording.
      EXPECT_TRUE(j["error"]["message"].get<std::string>().starts_with(c.message_start))
          << c.name << ": " << a.body;
    }
  }
  // An empty body reaches the handler and fails to decode.
  auto empty = call("POST", "/v1/typing", bearer(kKey) + "Content-Length: 0\r\n");
  EXPECT_EQ(empty.body, error_body("invalid_request", "invalid JSON body: EOF"));
}

TEST_F(ApiFrame, RefusesBeforeReadingTheBody) {
  // Headers announce a body that is never sent: the answer comes from the
  // headers alone, and the connection ends after it.
  struct Case {
    std::string name, headers;
    int status;
  };
  // The first two lengths are far below the cap, so those refusals rest on the key alone. 4,097 is
  // one byte over the cap, and 99,999,999,999 does not fit in 32 bits.
  const std::vector<Case> cases = {
      {"no key", "Content-Length: 100\r\n", 401},
      {"disabled app", bearer(kDisabledKey) + "Content-Length: 100\r\n", 403},
      {"declared length over the cap", bearer(kKey) + "Content-Length: 4097\r\n", 413},
      {"huge declared length", bearer(kKey) + "Content-Length: 99999999999\r\n", 413},
  };
  for (const auto& c : cases) {
    RawClient client(http->port());
    auto a = client.exchange(request("POST", "/v1/typing", c.headers));
    EXPECT_EQ(a.status, c.status) << c.name;
    // The announced body was never read, so on a connection kept open its late bytes would be
    // taken for the next request.
    EXPECT_TRUE(client.wait_closed()) << c.name;
  }
  EXPECT_EQ(handled, 0);

  // A chunked body is cut at the cap as it arrives.
  RawClient client(http->port());
  // bb8 is 3,000 in hex. The first chunk fits under 4,096 and the second brings the total to
  // 6,000. The closing zero-length chunk is never sent, so a server that waited for the end of the
  // body would not answer.
  std::string chunk(3000, ' ');
  auto a = client.exchange(request("POST", "/v1/typing",
                                   bearer(kKey) + "Transfer-Encoding: chunked\r\n") +
                           "bb8\r\n" + chunk + "\r\nbb8\r\n" + chunk + "\r\n");
  EXPECT_EQ(a.status, 413);
  EXPECT_TRUE(client.wait_closed());
  EXPECT_EQ(handled, 0);
}

TEST_F(ApiFrame, TellsAWaitingClientToSendItsBody) {
  RawClient client(http->port());
  client.send(request("POST", "/v1/typing",
                      bearer(kKey) + "Expect: 100-continue\r\nContent-Length: 2\r\n"));
  // Comparing everything read so far also shows that no final answer was sent along with the
  // interim one.
  EXPECT_EQ(client.read_until("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
  auto a = client.exchange("{}");
  EXPECT_EQ(a.status, 200);
  // A refused request gets its refusal instead, and no invitation.
  RawClient refused(http->port());
  auto r = refused.exchange(
      request("POST", "/v1/typing", "Expect: 100-continue\r\nContent-Length: 2\r\n"));
  // The client reads the first response it gets, so a 100 Continue sent ahead of the refusal would
  // show up as status 100.
  EXPECT_EQ(r.status, 401);
}

// Works only if the server consumes exactly the two body bytes of each request: any left over
// would be read as the start of the next request line.
TEST_F(ApiFrame, KeepsTheConnectionForTheNextRequest) {
  RawClient client(http->port());
  for (int i = 0; i < 3; ++i) {
    auto a = client.exchange(request("POST", "/v1/typing", bearer(kKey), "{}"));
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "{\"app\":\"app_one\"}\n");
  }
}

// Covers two empty texts, a difference in the last byte alone, and a text that is a prefix of the
// other. Only the results are checked, not the timing.
TEST(ConstantTimeEqual, Cases) {
  EXPECT_TRUE(constant_time_equal("", ""));
  EXPECT_TRUE(constant_time_equal("jovix_abc", "jovix_abc"));
  EXPECT_FALSE(constant_time_equal("jovix_abc", "jovix_abd"));
  EXPECT_FALSE(constant_time_equal("jovix_abc", "jovix_ab"));
  EXPECT_FALSE(constant_time_equal("", "x"));
}

TEST(SplitHostPort, Forms) {
  struct Case {
    std::string text, host;
    int port;  // -1: an error
  };
  // An empty host and port 0 are accepted, and 65535 is the highest port. An IPv6 address needs
  // brackets, since in ::1:80 the port cannot be told from the address, and the closing bracket
  // has to be followed by a colon. The brackets are not part of the returned host.
  for (const Case& c : std::vector<Case>{{"127.0.0.1:0", "127.0.0.1", 0},
                                         {":8790", "", 8790},
                                         {"[::1]:443", "::1", 443},
                                         {"localhost:65535", "localhost", 65535},
                                         {"127.0.0.1", "", -1},
                                         {"127.0.0.1:65536", "", -1},
                                         {"127.0.0.1:x", "", -1},
                                         {"::1:80", "", -1},
                                         {"[::1]80", "", -1}}) {
    auto got = split_host_port(c.text);
    if (c.port < 0) {
      EXPECT_FALSE(got.ok()) << c.text;
      continue;
    }
    ASSERT_TRUE(got.ok()) << c.text;
    EXPECT_EQ(got->first, c.host);
    EXPECT_EQ(got->second, c.port);
  }
}

}  // namespace
}  // namespace jovix::api
