// The health and liveness routes and the API's answer while the store is
// out of reach, over HTTP against the API server on a real store: a key is
// never called invalid because the database could not tell, and /healthz
// names what fails while /livez only says the process runs.
#include "jovix/cmd/health.h"

#include "jovix/cmd/key_check.h"
#include "jovix/internal/api/app_source.h"
#include "jovix/internal/api/http_server.h"
#include "jovix/internal/api/test_client.h"
#include "jovix/internal/secret/secret.h"
#include "temp_home.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace jovix::cmd {
namespace {

using api::testing::Answer;
using api::testing::RawClient;
using api::testing::request;

// Holds a real store with one app and one API key. Each test calls serve() itself, with the key
// box the health check is to use. The members are destroyed in reverse order, so the HTTP server
// goes first and the store and its folder last, after what refers to them.
class HealthRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = store::Store::open({}, (dir_.path() / "gw.db").string());
    ASSERT_TRUE(s.ok()) << s.error().full();
    st_ = std::move(*s);
    box_ = *secret::Box::make("the key");
    // The first check on an empty store ties it to box_'s key. The app made below has no sealed
    // secret, so the test with another key relies on this step.
    ASSERT_TRUE(check_secret_key({}, *st_, box_, "JOVIX_SECRET_KEY").ok());
    store::App app;
    app.id = secret::id("app_");
    app.name = "shop";
    ASSERT_TRUE(st_->create_app({}, app).ok());
    key_ = secret::new_api_key();
    store::APIKey k;
    k.id = secret::id("key_");
    k.app_id = app.id;
    k.name = "test";
    k.prefix = key_.substr(0, 8);
    ASSERT_TRUE(st_->create_api_key({}, k, secret::hash_key(key_)).ok());
  }
  // Port 0 lets the system choose a free port, which call() then asks http_ for. The health checks
  // keep a reference to box, not a copy.
  void serve(const secret::Box& box) {
    apps_ = std::make_unique<api::StoreAppSource>(*st_);
    api::Config c;
    c.version = "0.1.0";
    add_health_checks(c, *st_, box);
    server_ = std::make_unique<api::Server>(*apps_, c);
    http_ = std::make_unique<api::HttpServer>(server_->handler());
    ASSERT_TRUE(http_->listen("127.0.0.1", 0).ok());
    http_->start();
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after a failed SetUp, when no server was made.
    if (http_) http_->shutdown(std::chrono::seconds(5));
  }
  Answer call(const std::string& target, const std::string& headers = "") {
    RawClient c(http_->port());
    return c.exchange(request("GET", target, headers, ""));
  }
  std::string bearer(const std::string& key) { return "Authorization: Bearer " + key + "\r\n"; }

  mirvane::testing::TempDir dir_;
  std::unique_ptr<store::Store> st_;
  secret::Box box_;
  std::string key_;
  std::unique_ptr<api::StoreAppSource> apps_;
  std::unique_ptr<api::Server> server_;
  std::unique_ptr<api::HttpServer> http_;
};

TEST_F(HealthRoutes, TheStoreDownAnswers503NeverAnInvalidKey) {
  ASSERT_NO_FATAL_FAILURE(serve(box_));
  Answer h = call("/healthz");
  EXPECT_EQ(h.status, 200) << h.body;
  EXPECT_EQ(h.body,
            "{\"key\":\"ok\",\"ok\":true,\"polling\":0,\"store\":\"ok\",\"version\":\"0.1.0\"}\n");
  EXPECT_EQ(call("/v1/app", bearer(key_)).status, 200);
  EXPECT_EQ(call("/v1/app", bearer(secret::new_api_key())).status, 401);

  ASSERT_TRUE(st_->close().ok());  // every later store call fails
  // A stored key and an unknown one must get the same 503: without the store the server cannot
  // tell them apart, and a 401 would make a client give up a good key.
  for (const std::string& key : {key_, secret::new_api_key()}) {
    Answer a = call("/v1/app", bearer(key));
    EXPECT_EQ(a.status, 503) << a.body;
    EXPECT_EQ(a.headers["Retry-After"], "5");
    EXPECT_EQ(nlohmann::json::parse(a.body)["error"]["code"], "unavailable") << a.body;
  }
  h = call("/healthz");
  EXPECT_EQ(h.status, 503);
  EXPECT_EQ(h.headers["Retry-After"], "5");
  const auto j = nlohmann::json::parse(h.body);
  EXPECT_EQ(j["ok"], false);
  EXPECT_EQ(j["store"], "unavailable");
  // Only "not ok" is asked for, since the key's check value cannot be read from a closed store
  // either.
  EXPECT_NE(j["key"], "ok");
  Answer live = call("/livez");
  EXPECT_EQ(live.status, 200);
  EXPECT_EQ(live.body, "{\"ok\":true,\"version\":\"0.1.0\"}\n");
}

TEST_F(HealthRoutes, AKeyThatCannotOpenTheStoreIsReported) {
  const secret::Box other = *secret::Box::make("another key");
  ASSERT_NO_FATAL_FAILURE(serve(other));
  Answer h = call("/healthz");
  EXPECT_EQ(h.status, 503);
  const auto j = nlohmann::json::parse(h.body);
  EXPECT_EQ(j["ok"], false);
  // The store and the key are reported separately: the store answers here, yet the key alone turns
  // the whole answer into a 503.
  EXPECT_EQ(j["store"], "ok");
  EXPECT_EQ(j["key"], "the secret key does not open the store's secrets");
  EXPECT_EQ(call("/livez").status, 200);
}

}  // namespace
}  // namespace jovix::cmd
