// Test support for the runner's tests: a store on SQLite or PostgreSQL (the
// server JOVIX_TEST_DATABASE_URL names; skipped without it), an app,
// accounts with sealed credentials, and the outbox read back in order.
#pragma once

#include "eventually.h"
#include "jovix/internal/runner/runner.h"
#include "jovix/internal/secret/secret.h"
#include "jovix/internal/store/store.h"
#include "jovix/internal/store/test_database.h"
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

// Opens a store, an app and a sealing box for a test, lets the test add accounts, runs a real
// Runner over them, and judges it by what it leaves in the store. Credentials are sealed with the
// same box that Running hands to the runner, so both sides use one key. The runner works on its
// own thread, so tests poll the read helpers until the expected rows appear. SetUp has to finish
// before any helper is called, because they all go through st_ or box_.
struct QueuedEvent {
  std::string type, seq_key, dedupe_key;
  nlohmann::json payload;
};

class RunnerStoreTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    std::string url;
    ASSERT_NO_FATAL_FAILURE(store::testing::test_database(GetParam(), dir_.path() / "jovix.db", url));
    // A skip raised in the helper returns only from the helper, so without this check SetUp would
    // go on to open a store.
    if (IsSkipped()) return;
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

  // Returns the account as built here, not as read back; use account() to see a status or cursor
  // that the runner changed later.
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

  // The external id is the part of the token before the colon: "123:abc" gives "123". A token
  // without a colon is used whole.
  store::Account telegram_account(const std::string& token) {
    return add_account("telegram", token.substr(0, token.find(':')),
                       nlohmann::json{{"botToken", token}}.dump());
  }

  // The "bot_" prefix on the external id reappears in the poller's dedupe keys: token "t1" and
  // message 7 give "wechat:bot_t1:7". Messages from user_id are the ones marked as the owner's.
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
    // An empty WeChat answer that arrives sooner than this is followed by a pause for the
    // remainder.
    c.min_poll = 50ms;
    c.telegram_poll_timeout = 2s;
    return c;
  }

  std::vector<QueuedEvent> events() const {
    auto rows = st_->query({}, "SELECT type, seq_key, dedupe_key, payload FROM events ORDER BY seq");
    EXPECT_TRUE(rows.ok()) << rows.error().full();
    std::vector<QueuedEvent> out;
    // EXPECT_TRUE records the failure but does not return, so the rows must not be touched after
    // an error.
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
    // The contains check comes first because e is const, and the const operator[] of
    // nlohmann::json must not be given a missing key.
    for (const auto& e : events())
      if (e.payload.contains("message") && e.payload["message"].value("text", "") == text)
        return true;
    return false;
  }

  store::Account account(const std::string& id) const {
    auto a = st_->get_account({}, id);
    EXPECT_TRUE(a.ok());
    // A failed lookup marks the test as failed and yields an empty account, so conditions that
    // poll this can still be evaluated.
    return a.ok() ? *a : store::Account{};
  }

  // `got`, the messages a poller queued for a picture and then the text
  // "after the picture": the picture's bytes stored as `bytes` when its
  // download came through in the end (`fetched`), else a reference with no
  // id and an error.
  void expect_picture_then_text(const std::vector<nlohmann::json>& got, bool fetched,
                                const std::string& bytes) const {
    // A failed ASSERT leaves only this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0]["text"], "");
    ASSERT_EQ(got[0]["media"].size(), 1u);
    const nlohmann::json ref = got[0]["media"][0];
    EXPECT_EQ(ref["kind"], "image");
    if (fetched) {
      EXPECT_FALSE(ref.contains("error")) << ref;
      auto stored = st_->get_media({}, app_.id, ref["id"].get<std::string>());
      ASSERT_TRUE(stored.ok()) << stored.error().full();
      EXPECT_EQ(stored->data, bytes);
    } else {
      EXPECT_EQ(ref["id"], "");
      EXPECT_TRUE(ref["error"].is_string() && !ref["error"].get<std::string>().empty()) << ref;
    }
    EXPECT_EQ(got[1]["text"], "after the picture");
  }

  // A runner ticking on its own thread until the end of the scope.
  struct Running {
    // Declared before thread, since members are initialised in this order and the thread starts at
    // once with the runner's pointer.
    std::unique_ptr<Runner> runner;
    std::jthread thread;
    Running(store::Store& st, const secret::Box& box, Config cfg)
        : runner(std::make_unique<Runner>(st, box, std::move(cfg))),
          thread([r = runner.get()](std::stop_token t) { r->run(t); }) {}
    ~Running() {
      thread.request_stop();
      // The runner uses the test's store and box by reference, so its thread must have ended
      // before this scope gives way to the fixture's teardown.
      thread.join();
    }
  };

  // Declared before st_, so the store is destroyed before the directory that can hold its database
  // file.
  mirvane::testing::TempDir dir_;
  std::unique_ptr<store::Store> st_;
  secret::Box box_;
  store::App app_;
};

}  // namespace jovix::runner::testing
