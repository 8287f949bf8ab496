// Test support for the runner's tests: a store on SQLite or PostgreSQL (the
// server of tests/support/with-postgres.sh; skipped without it), an app,
// accounts with sealed credentials, and the outbox read back in order.
#pragma once

#include "eventually.h"
#include "jovix/internal/runner/runner.h"
#include "jovix/internal/secret/secret.h"
#include "jovix/internal/store/store.h"
#include "jovix_standin.h"
#include "temp_home.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace jovix::runner::testing {

using mirvane::testing::eventually;
using mirvane::testing::JovixStandIn;
using namespace std::chrono_literals;

struct QueuedEvent {
  std::string type, seq_key, dedupe_key;
  nlohmann::json payload;
};

class RunnerStoreTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    std::string url;
    if (GetParam() == "postgres") {
      const char* env = std::getenv("JOVIX_TEST_DATABASE_URL");
      if (!env || !*env)
        GTEST_SKIP() << "JOVIX_TEST_DATABASE_URL is not set (tests/support/with-postgres.sh sets it)";
      url = env;
      auto s = store::Store::open({}, url);
      ASSERT_TRUE(s.ok()) << s.error().full();
      for (const char* t : {"users", "sessions", "audit", "settings", "apps", "api_keys",
                            "accounts", "leases", "pods", "chats", "events", "media",
                            "login_sessions", "links"}) {
        auto r = (*s)->exec({}, std::string("DROP TABLE IF EXISTS ") + t);
        ASSERT_TRUE(r.ok()) << r.error().full();
      }
    } else {
      url = (dir_.path() / "jovix.db").string();
    }
    auto s = store::Store::open({}, url);
    ASSERT_TRUE(s.ok()) << s.error().full();
    st_ = std::move(*s);
    auto b = secret::Box::make("runner test key");
    ASSERT_TRUE(b.ok());
    box_ = *b;
    app_.id = secret::id("app_");
    app_.owner_id = "usr_owner";
    app_.name = "test app";
    ASSERT_TRUE(st_->create_app({}, app_).ok());
  }

  store::Account add_account(const std::string& channel, const std::string& external,
                             const std::string& plain_creds) {
    store::Account a;
    a.id = secret::id("acc_");
    a.app_id = app_.id;
    a.owner = "person";
    a.channel = channel;
    a.external_id = external;
    a.credentials = box_.seal(plain_creds);
    auto prev = st_->upsert_account({}, a);
    EXPECT_TRUE(prev.ok()) << prev.error().full();
    return a;
  }

  store::Account telegram_account(const std::string& token) {
    return add_account("telegram", token.substr(0, token.find(':')),
                       nlohmann::json{{"botToken", token}}.dump());
  }

  store::Account wechat_account(const std::string& token, const std::string& user_id) {
    return add_account("wechat", "bot_" + token,
                       nlohmann::json{{"botToken", token},
                                      {"botId", "bot_" + token},
                                      {"baseUrl", ""},
                                      {"userId", user_id}}
                           .dump());
  }

  // Quick ticks and waits; real long polls against the stand-ins.
  Config config(const std::string& pod) const {
    Config c;
    c.pod = pod;
    c.lease_ttl = 30s;
    c.tick = 100ms;
    c.backoff = 20ms;
    c.rotation_wait = 20ms;
    c.min_poll = 50ms;
    c.telegram_poll_timeout = 2s;
    return c;
  }

  std::vector<QueuedEvent> events() const {
    auto rows = st_->query({}, "SELECT type, seq_key, dedupe_key, payload FROM events ORDER BY seq");
    EXPECT_TRUE(rows.ok()) << rows.error().full();
    std::vector<QueuedEvent> out;
    if (!rows.ok()) return out;
    for (size_t i = 0; i < rows->size(); ++i)
      out.push_back({rows->text(i, 0), rows->text(i, 1), rows->text(i, 2),
                     nlohmann::json::parse(rows->text(i, 3))});
    return out;
  }

  std::vector<QueuedEvent> events_of(const std::string& type) const {
    std::vector<QueuedEvent> out;
    for (auto& e : events())
      if (e.type == type) out.push_back(e);
    return out;
  }

  bool has_text(const std::string& text) const {
    for (const auto& e : events())
      if (e.payload.contains("message") && e.payload["message"].value("text", "") == text)
        return true;
    return false;
  }

  store::Account account(const std::string& id) const {
    auto a = st_->get_account({}, id);
    EXPECT_TRUE(a.ok());
    return a.ok() ? *a : store::Account{};
  }

  // A runner ticking on its own thread until the end of the scope.
  struct Running {
    std::unique_ptr<Runner> runner;
    std::jthread thread;
    Running(store::Store& st, const secret::Box& box, Config cfg)
        : runner(std::make_unique<Runner>(st, box, std::move(cfg))),
          thread([r = runner.get()](std::stop_token t) { r->run(t); }) {}
    ~Running() {
      thread.request_stop();
      thread.join();
    }
  };

  mirvane::testing::TempDir dir_;
  std::unique_ptr<store::Store> st_;
  secret::Box box_;
  store::App app_;
};

}  // namespace jovix::runner::testing
