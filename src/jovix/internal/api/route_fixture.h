// Test support: a real store (SQLite in a temporary folder, or the
// PostgreSQL server named by JOVIX_TEST_DATABASE_URL), the API server with
// the sidecar's static token for one app, and an HTTP listener on loopback.
#pragma once

#include "jovix/internal/api/http_server.h"
#include "jovix/internal/api/server.h"
#include "jovix/internal/api/test_client.h"
#include "jovix/internal/secret/secret.h"
#include "jovix/internal/store/store.h"
#include "jovix/internal/store/test_database.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace jovix::api::testing {

inline constexpr const char* kToken = "jovix_local_0123456789abcdef01234567";
inline constexpr const char* kAppId = "app_local";
inline constexpr const char* kOtherAppId = "app_other";

class RouteFixture : public ::testing::TestWithParam<std::string> {
 protected:
  // Opens the store and adds the two apps; the routes come next.
  void open_store() {
    std::string url;
    ASSERT_NO_FATAL_FAILURE(store::testing::test_database(GetParam(), dir_.path() / "jovix.db", url));
    if (IsSkipped()) return;
    auto s = store::Store::open({}, url);
    ASSERT_TRUE(s.ok()) << s.error().full();
    st = std::move(*s);
    for (const char* id : {kAppId, kOtherAppId}) {
      store::App app;
      app.id = id;
      app.name = id;
      ASSERT_TRUE(st->create_app({}, app).ok());
    }
    apps = std::make_unique<StoreAppSource>(*st);
  }

  // open_store() and a box that seals the accounts' credentials.
  void open_sealed_store() {
    open_store();
    if (IsSkipped()) return;
    auto made = secret::Box::make("a test key");
    ASSERT_TRUE(made.ok());
    box = *made;
  }

  // A new API key of the app `app_id`, stored hashed, into `text`.
  void add_api_key(const std::string& app_id, std::string& text) {
    text = secret::new_api_key();
    store::APIKey key;
    key.id = secret::id("key_");
    key.app_id = app_id;
    key.name = "test";
    key.prefix = text.substr(0, 8);
    ASSERT_TRUE(st->create_api_key({}, key, secret::hash_key(text)).ok());
  }

  // The server with `cfg` plus the static token; `add` registers routes.
  template <typename Add>
  void serve(Config cfg, Add&& add) {
    cfg.static_token = kToken;
    cfg.static_app_id = kAppId;
    server = std::make_unique<Server>(*apps, std::move(cfg));
    add(*server);
    http = std::make_unique<HttpServer>(server->handler());
    ASSERT_TRUE(http->listen("127.0.0.1", 0).ok());
    http->start();
  }

  void TearDown() override {
    if (http) http->shutdown(std::chrono::seconds(5));
    http.reset();
    server.reset();
    apps.reset();
    st.reset();
  }

  std::string auth() const { return std::string("Authorization: Bearer ") + kToken + "\r\n"; }

  // One request on a connection of its own.
  Answer call(const std::string& method, const std::string& target, const std::string& body = "",
              const std::string& headers = "") {
    RawClient c(http->port());
    return c.exchange(request(method, target, auth() + headers, body));
  }

  std::unique_ptr<store::Store> st;
  std::unique_ptr<StoreAppSource> apps;
  std::unique_ptr<Server> server;
  std::unique_ptr<HttpServer> http;
  secret::Box box;

 private:
  mirvane::testing::TempDir dir_;
};

}  // namespace jovix::api::testing
