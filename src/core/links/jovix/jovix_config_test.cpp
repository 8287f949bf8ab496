/*
 * Runs the settings functions against a real database in a temporary home, and checks both the
 * returned Config and what a fresh load finds. The fixture can also read and write the row with
 * plain SQL, which lets tests plant text the normal save would not produce. The cases cover
 * defaults, damaged text, a locked database, merging of bindings, parallel writers and the change
 * signal.
 */
#include "core/links/jovix/jovix_config.h"

#include "core/model/db/app_db.h"
#include "core/model/db/integrations.h"
#include "core/model/paths.h"
#include "run_async.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <filesystem>
#include <thread>
#include <vector>

namespace mirvane::core::jovix {
namespace {

namespace fs = std::filesystem;

class JovixConfig : public ::testing::Test {
 protected:
  mirvane::testing::TempHome home;

  // The stored row's enabled column and config text.
  std::pair<int64_t, std::string> stored() {
    auto db = db_open_connection(app_db_path());
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
    // returns void.
    EXPECT_TRUE(db.ok());
    auto stmt = db->conn.prepare("SELECT enabled, config FROM integrations WHERE provider='jovix'");
    EXPECT_TRUE(stmt.ok());
    auto row = stmt->step();
    // -1 stands for "no row", which keeps it apart from a stored `enabled` of 0.
    if (!row.ok() || !*row) return {-1, ""};
    return {stmt->column_int(0), std::string(stmt->column_text(1))};
  }
  // Replaces the row, so a test may call it several times. A failed ASSERT in here ends only this
  // helper, not the test that called it.
  void store(int enabled, const std::string& config) {
    auto db = db_open_connection(app_db_path());
    ASSERT_TRUE(db.ok());
    auto stmt = db->conn.prepare(
        "INSERT OR REPLACE INTO integrations (provider, enabled, config, secrets, updated_at) "
        "VALUES ('jovix', ?1, ?2, '{}', 1)");
    ASSERT_TRUE(stmt.ok());
    ASSERT_TRUE(stmt->bind(1, int64_t(enabled)).ok());
    ASSERT_TRUE(stmt->bind(2, config).ok());
    ASSERT_TRUE(stmt->exec().ok());
  }
  // `owner_only` and `enabled` are not set, so they keep the defaults of SaveBindingInput.
  static SaveBindingInput input(std::string account, std::string channel, std::string target,
                                std::string kind = "bot", std::string label = "") {
    SaveBindingInput in;
    in.account_id = std::move(account);
    in.channel = std::move(channel);
    in.target_id = std::move(target);
    in.target_kind = std::move(kind);
    in.label = std::move(label);
    return in;
  }
};

TEST_F(JovixConfig, EmptyDatabaseGivesDefaultsAndFirstChangeWritesTheRow) {
  auto c = jovix_load_config();
  EXPECT_FALSE(c.enabled);
  EXPECT_TRUE(c.binary_path.empty() && c.bindings.empty() && c.last_chats.empty());
  ASSERT_TRUE(jovix_set_enabled(true).ok());
  auto [enabled, config] = stored();
  EXPECT_EQ(enabled, 1);
  EXPECT_EQ(config, R"({"binary_path":"","bindings":[],"last_chats":{}})");
}

TEST_F(JovixConfig, UnreadableItemsFallBackOneByOne) {
  // `enabled` has its own column, so it survives even when the config text is no JSON at all.
  store(1, "not json");
  auto c = jovix_load_config();
  EXPECT_TRUE(c.enabled);
  EXPECT_TRUE(c.bindings.empty());
  // Each of the three items is wrong in its own way: a number for a path, a binding without a
  // channel, a number for a chat id. The next text repairs them, and the same binding reads once
  // it has a channel.
  store(0, R"({"binary_path":5,"bindings":[{"account_id":"a"}],"last_chats":{"a":1}})");
  c = jovix_load_config();
  EXPECT_TRUE(c.binary_path.empty() && c.bindings.empty() && c.last_chats.empty());
  store(0, R"({"binary_path":"/x","bindings":[{"account_id":"a","channel":"t"}],"last_chats":{"a":"c"}})");
  c = jovix_load_config();
  EXPECT_EQ(c.binary_path, "/x");
  ASSERT_EQ(c.bindings.size(), 1u);
  EXPECT_EQ(c.last_chats.at("a"), "c");
}

TEST_F(JovixConfig, AChangeKeepsACopyOfAConfigThatDidNotRead) {
  // Half readable on purpose: the path is good and the binding lacks its channel. The change must
  // copy the full text aside and still carry the path over.
  const std::string bad = R"({"binary_path":"/x","bindings":[{"account_id":"a"}]})";
  store(1, bad);
  ASSERT_TRUE(jovix_set_enabled(false).ok());
  std::vector<fs::path> copies;
  // The file name holds the time of the change, so the test searches by prefix instead of building
  // the name.
  for (const auto& e : fs::directory_iterator(app_home_dir()))
    if (e.path().filename().string().starts_with("jovix-config.bad-")) copies.push_back(e.path());
  ASSERT_EQ(copies.size(), 1u);
  std::ifstream in(copies[0]);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, bad);
  struct stat st{};
  ASSERT_EQ(stat(copies[0].c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions; 0600 means only the owner can
  // read or write the copy.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The readable path survived the change.
  EXPECT_EQ(jovix_load_config().binary_path, "/x");
}

TEST_F(JovixConfig, AChangeWhoseLoadFailsSavesNothing) {
  ASSERT_TRUE(jovix_set_custom_binary_path("/keep").ok());
  {
    // Another connection holds the write lock past the busy wait.
    auto db = db_open_connection(app_db_path());
    ASSERT_TRUE(db.ok());
    // In this locking mode SQLite keeps the file lock even after the transaction ends, until the
    // connection closes. The enclosing block closes it, so the load further down can read again.
    ASSERT_TRUE(db->conn.exec_batch("PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;").ok());
    auto r = jovix_set_enabled(true);
    ASSERT_FALSE(r.ok());
    // Matches only the words shared by the open, load and save errors, so the test does not depend
    // on which step meets the lock.
    EXPECT_NE(r.error().full().find("could not"), std::string::npos) << r.error().full();
    ASSERT_TRUE(db->conn.exec_batch("ROLLBACK;").ok());
  }
  auto c = jovix_load_config();
  EXPECT_EQ(c.binary_path, "/keep");
  EXPECT_FALSE(c.enabled);
}

TEST_F(JovixConfig, CustomPathIsTrimmed) {
  ASSERT_TRUE(jovix_set_custom_binary_path("  /opt/jovix  ").ok());
  EXPECT_EQ(jovix_load_config().binary_path, "/opt/jovix");
  ASSERT_TRUE(jovix_set_custom_binary_path("   ").ok());
  EXPECT_EQ(jovix_load_config().binary_path, "");
}

TEST_F(JovixConfig, SaveBindingMergesAndSwitchesOn) {
  auto blank = jovix_save_binding(input("   ", "telegram", "b1"));
  ASSERT_FALSE(blank.ok());
  EXPECT_EQ(blank.error().message(), "account_id is required");
  // Still no row: the blank account was refused before anything was written.
  EXPECT_EQ(stored().first, -1);

  // The padded " A " is stored as "A", which the calls below rely on when they look the account up
  // by its exact id.
  ASSERT_TRUE(jovix_save_binding(input(" A ", "telegram", "b1", "bot", "Label A")).ok());
  ASSERT_TRUE(jovix_add_allowed_sender("A", " u1 ").value());
  // The first call stored " u1 " trimmed, so this one is a duplicate and reports that nothing was
  // saved.
  EXPECT_FALSE(jovix_add_allowed_sender("A", "u1").value());
  auto first = jovix_load_config();
  ASSERT_EQ(first.bindings.size(), 1u);
  const auto created = first.bindings[0].created_at;
  EXPECT_TRUE(first.enabled);

  // Again for A: label kept when empty, target cleared, senders and time kept.
  auto again = jovix_save_binding(input("A", "", "", "Group"));
  ASSERT_TRUE(again.ok());
  ASSERT_EQ(again->bindings.size(), 1u);
  const auto& a = again->bindings[0];
  EXPECT_EQ(a.label, "Label A");
  EXPECT_EQ(a.channel, "telegram");
  EXPECT_EQ(a.target_id, "");
  // "Group" with a capital is not the exact word "group", so it falls back to "bot".
  EXPECT_EQ(a.target_kind, "bot");
  EXPECT_EQ(a.created_at, created);
  EXPECT_EQ(a.allowed_senders, std::vector<std::string>{"u1"});

  // B takes b1 from A; C keeps its group of the same id.
  ASSERT_TRUE(jovix_save_binding(input("A", "telegram", "b1")).ok());
  ASSERT_TRUE(jovix_save_binding(input("C", "telegram", "b1", "group")).ok());
  auto after = jovix_save_binding(input("B", "telegram", "b1"));
  ASSERT_TRUE(after.ok());
  std::vector<std::string> ids;
  for (const auto& b : after->bindings) ids.push_back(b.account_id);
  // A was first in the list and C second. Saving B erases A, which held the same bot, and appends
  // B at the end; C stays because its kind differs.
  EXPECT_EQ(ids, (std::vector<std::string>{"C", "B"}));
}

TEST_F(JovixConfig, ForgetAndLastChats) {
  ASSERT_TRUE(jovix_save_binding(input("A", "telegram", "b1")).ok());
  EXPECT_TRUE(jovix_record_last_chat("A", "chat1").value());
  EXPECT_FALSE(jovix_record_last_chat("A", "chat1").value());
  EXPECT_FALSE(jovix_record_last_chat("", "chat1").value());
  // Switching the integration off must keep its bindings and last chats, so that it can be
  // switched on again as it was.
  ASSERT_TRUE(jovix_set_enabled(false).ok());
  auto kept = jovix_load_config();
  EXPECT_EQ(kept.bindings.size(), 1u);
  EXPECT_EQ(kept.last_chats.at("A"), "chat1");
  // Forgetting an unknown account succeeds and leaves A in place for the next call.
  ASSERT_TRUE(jovix_forget_account("nobody").ok());
  auto gone = jovix_forget_account("A");
  ASSERT_TRUE(gone.ok());
  EXPECT_TRUE(gone->bindings.empty() && gone->last_chats.empty());
}

// Overlapping cycles from many threads lose no paired sender.
TEST_F(JovixConfig, ConcurrentCyclesLoseNothing) {
  ASSERT_TRUE(jovix_save_binding(input("A", "telegram", "b1")).ok());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 5; ++i) {
        // Names never collide: thread 3 at step 4 gives "s34", and `i` stays below 10. Four
        // threads with five senders each make 20, and a cycle that overwrote another's save would
        // leave fewer.
        auto r = jovix_add_allowed_sender("A", "s" + std::to_string(t * 10 + i));
        EXPECT_TRUE(r.ok()) << r.error().full();
        // Mixes in the other kind of write, which saves the same row and so would also drop
        // senders if the lock did not cover both.
        EXPECT_TRUE(jovix_record_last_chat("A", "c" + std::to_string(t * 10 + i)).ok());
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(jovix_load_config().bindings.at(0).allowed_senders.size(), 20u);
}

TEST_F(JovixConfig, NotifierWakesOnlyCurrentWaiters) {
  jovix_notify_config_changed();  // nobody waits: lost
  auto waiter = mirvane::testing::start_async(
      []() -> boost::asio::awaitable<int> {
        co_await jovix_config_changed_wait();
        co_return 1;
      }());
  // The waiter subscribes when it runs; signal until it has seen one.
  auto changes = jovix_config_changes();
  // `changes` subscribed before this call, so its signal is already queued when try_recv looks.
  // The waiter may or may not have subscribed by now.
  ASSERT_TRUE(jovix_set_enabled(true).ok());
  EXPECT_TRUE(changes.try_recv().has_value());
  // Up to 200 signals, 10 ms apart, give the waiter about two seconds to subscribe and see one; a
  // single signal could be sent too early and be lost.
  for (int i = 0; i < 200; ++i) {
    jovix_notify_config_changed();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (waiter.ready()) break;
  }
  EXPECT_EQ(waiter.get(), 1);
}

}  // namespace
}  // namespace mirvane::core::jovix
