/*
 * Tests the settings store itself: reading, encoding and the per-handle stamps that let an
 * unchanged write be skipped. Several handles are often opened on one file to play the part of
 * separate writers, since each handle keeps stamps of its own. A statement log counts the inserts
 * that reach SQLite, which tells a skipped write from a real one when both report success. The
 * last tests use a temporary home, because the run-in-background setting finds its own path.
 */
#include "core/model/db/settings.h"

#include "core/model/db/db_test_support.h"
#include "core/model/paths.h"
#include "temp_home.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

using mirvane::testing::TempDir;
using mirvane::testing::TempHome;
using base::codec::Value;
using ::testing::HasSubstr;

// The file name is fixed, so two calls with the same folder give two independent handles on one
// database.
AppDb open_in(const TempDir& dir) {
  auto db = db_open_connection(dir.path() / "mirvane.db");
  EXPECT_TRUE(db.ok());
  return std::move(db).value();
}

// Writes with plain SQL, so the handle's stamps learn nothing of the new text and the text need
// not be valid JSON.
void put_raw(AppDb& db, std::string_view key, std::string_view text) {
  auto stmt = db.conn.prepare("INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)");
  ASSERT_TRUE(stmt.ok());
  ASSERT_TRUE(stmt->bind(1, key).ok());
  ASSERT_TRUE(stmt->bind(2, text).ok());
  ASSERT_TRUE(stmt->exec().ok());
}

// The first write leaves a stamp and the second finds the same text, so two calls make one insert.
// A second handle has no stamp for the key and must write, even though the row already holds that
// text.
TEST(Settings, UnchangedWriteThroughOneHandleIsSkippedButFreshHandlesWrite) {
  TempDir dir;
  AppDb db = open_in(dir);
  testing::StatementLog log(db);
  EXPECT_TRUE(db_settings_set_json(db, "access", std::string("full")).ok());
  EXPECT_TRUE(db_settings_set_json(db, "access", std::string("full")).ok());
  EXPECT_EQ(log.count_prefix("INSERT INTO settings"), 1u);

  AppDb other = open_in(dir);
  testing::StatementLog other_log(other);
  EXPECT_TRUE(db_settings_set_json(other, "access", std::string("full")).ok());
  EXPECT_EQ(other_log.count_prefix("INSERT INTO settings"), 1u);
}

// A stamp records the text that was read, not whether it could be decoded. That lets a handle skip
// rewriting a broken row with the very same broken text.
TEST(Settings, ReadingStampsTheStoredTextEvenWhenItDoesNotDecode) {
  TempDir dir;
  AppDb db = open_in(dir);
  put_raw(db, "sidebar_layout", "\"bottom\"");
  put_raw(db, "broken", "{not json");
  // A separate handle is needed here: its stamps can come only from its own reads, not from the
  // rows planted above.
  AppDb reader = open_in(dir);
  testing::StatementLog log(reader);
  EXPECT_EQ(db_settings_get_json<std::string>(reader, "sidebar_layout"), "bottom");
  EXPECT_FALSE(db_settings_get_json<Value>(reader, "broken"));
  EXPECT_EQ(reader.settings_stamps.count("broken"), 1u);
  EXPECT_TRUE(db_settings_set_text(reader, "sidebar_layout", "\"bottom\""));
  EXPECT_TRUE(db_settings_set_text(reader, "broken", "{not json"));
  // Both texts match what this handle has just read, so neither write may insert.
  EXPECT_EQ(log.count_prefix("INSERT INTO settings"), 0u);
}

// The table separates blanks, which are allowed around the JSON, from other text after it, which
// makes the whole value unreadable. Bytes of valid UTF-8 pass through unchanged.
TEST(Settings, ReadsOfMissingOrMalformedValuesGiveNothing) {
  TempDir dir;
  AppDb db = open_in(dir);
  struct Case {
    const char* stored;
    std::optional<std::vector<std::string>> want;
  } cases[] = {
      {"not json", std::nullopt},
      {"[\"a\"] tail", std::nullopt},
      {"", std::nullopt},
      {"5", std::nullopt},  // a number where an array is expected
      {"null", std::nullopt},
      {" \n [\"a\",\"b\"]\n ", std::vector<std::string>{"a", "b"}},
      {"[\"caf\xc3\xa9\"]", std::vector<std::string>{"caf\xc3\xa9"}},
  };
  for (const auto& c : cases) {
    put_raw(db, "k", c.stored);
    EXPECT_EQ(db_settings_get_json<std::vector<std::string>>(db, "k"), c.want) << c.stored;
  }
  // An optional value: null reads as absent, and absent writes as null.
  put_raw(db, "agent", "null");
  // The outer optional says whether the row decoded, the inner one whether it holds a value. A
  // null row therefore gives a filled outer and an empty inner optional.
  auto agent = db_settings_get_json<std::optional<std::string>>(db, "agent");
  ASSERT_TRUE(agent);
  EXPECT_FALSE(*agent);
  EXPECT_TRUE(db_settings_set_json(db, "model", std::optional<std::string>()).ok());
  EXPECT_EQ(db_settings_get_text(db, "model"), "null");
  EXPECT_FALSE(db_settings_get_json<Value>(db, "missing"));
  EXPECT_FALSE(db_settings_get_text(db, "missing"));
  // A value stored as a blob is not text.
  auto stmt = db.conn.prepare("INSERT OR REPLACE INTO settings (key, value) VALUES ('n', X'35')");
  // The blob's single byte is the character 5, which would be valid JSON if it were taken as text;
  // the column type alone makes the read give nothing.
  ASSERT_TRUE(stmt.ok() && stmt->exec().ok());
  EXPECT_FALSE(db_settings_get_text(db, "n"));
}

TEST(Settings, WritesCompactJsonText) {
  TempDir dir;
  AppDb db = open_in(dir);
  Value v = Value::object();
  Value list = Value::array();
  list.push_back("x\"\\\b\t\n\f\r");
  list.push_back(std::string(1, '\x01'));
  v.set("a", std::move(list));
  v.set("b", "\xe4\xb8\xad");
  ASSERT_TRUE(db_settings_set_json(db, "k", v).ok());
  EXPECT_EQ(db_settings_get_text(db, "k"),
            "{\"a\":[\"x\\\"\\\\\\b\\t\\n\\f\\r\",\"\\u0001\"],\"b\":\"\xe4\xb8\xad\"}");
  // Text that is not valid UTF-8 cannot be encoded: the row keeps its value.
  EXPECT_FALSE(db_settings_set_json(db, "k", std::filesystem::path("/tmp/\xff")).ok());
  // Compares with the value saved earlier, so a refused write that had emptied or partly replaced
  // the row would fail here.
  EXPECT_EQ(db_settings_get_json<Value>(db, "k"), v);
  // Nor can a string, a key or text nested in a value: each is an error
  // that names the setting, never a saved result.
  Value bad_key = Value::object();
  bad_key.set("a\xff", 1u);
  // All five writes run while this array is built, before any status is checked. The bad bytes
  // differ in kind: a stray byte, a cut-off two-byte sequence, an encoded surrogate and a
  // five-byte form, none of which is valid UTF-8.
  const std::pair<std::string, base::Status> refused[] = {
      {"string", db_settings_set_json(db, "k", std::string("a\xff"))},
      {"optional", db_settings_set_json(db, "k", std::optional<std::string>("\xc3"))},
      {"list", db_settings_set_json(db, "k", std::vector<std::string>{"ok", "\xed\xa0\x80"})},
      {"map key", db_settings_set_json(db, "k", bad_key)},
      {"nested value", db_settings_set_json(db, "k", Value(std::string("\xf8\x88\x80\x80\x80")))},
  };
  for (const auto& [what, st] : refused) {
    ASSERT_FALSE(st.ok()) << what;
    // The prefix names the key, so a log line tells which setting was not saved.
    EXPECT_THAT(st.error().full(), ::testing::StartsWith("cannot save setting `k`: ")) << what;
    EXPECT_THAT(st.error().full(), HasSubstr("invalid UTF-8")) << what;
  }
  EXPECT_EQ(db_settings_get_json<Value>(db, "k"), v);
}

// Handle A wrote X; another process wrote Y; A is asked to write X again.
// The row must end up holding X.
TEST(Settings, RewriteAfterAnotherWriterChangedTheRowReallyWrites) {
  // After b writes, the stamp of a still says dark while the row says light. Skipping on equal
  // text alone would lose the third write, so the handle has to notice that the file was changed
  // by someone else.
  TempDir dir;
  AppDb a = open_in(dir);
  AppDb b = open_in(dir);
  ASSERT_TRUE(db_settings_set_text(a, "theme", "\"dark\""));
  ASSERT_TRUE(db_settings_set_text(b, "theme", "\"light\""));
  ASSERT_TRUE(db_settings_set_text(a, "theme", "\"dark\""));
  // A third handle has no stamps, so it shows what the file holds and not what a or b remember.
  AppDb check = open_in(dir);
  EXPECT_EQ(db_settings_get_text(check, "theme"), "\"dark\"");
}

// A write refused by the lock of another process leaves the stamp as it
// was, so the next write of the same value reaches the file.
TEST(Settings, WriteFailedByLockIsRetriedByTheNextWrite) {
  TempDir dir;
  auto path = dir.path() / "mirvane.db";
  AppDb db = open_in(dir);
  // Keeps the wait short, so the write that is meant to fail gives up after a tenth of a second.
  ASSERT_TRUE(db.conn.set_busy_timeout(100).ok());
  {
    // The hold time of 600000 ms is ten minutes, far beyond the test, so the lock ends by the
    // release below and not by running out.
    testing::LockHolder holder(path, dir.path(), std::chrono::milliseconds(600000));
    ASSERT_TRUE(holder.locked());
    EXPECT_FALSE(db_settings_set_text(db, "language", "\"ja\""));
    // A stamp left by the failed write would make the retry look unchanged and be skipped.
    EXPECT_EQ(db.settings_stamps.count("language"), 0u);
    holder.release();
  }
  // Started after the failed attempt, so the one insert counted is that of the retry.
  testing::StatementLog log(db);
  EXPECT_TRUE(db_settings_set_text(db, "language", "\"ja\""));
  EXPECT_EQ(log.count_prefix("INSERT INTO settings"), 1u);
  EXPECT_EQ(db_settings_get_text(db, "language"), "\"ja\"");
}

TEST(Settings, RunInBackground) {
  TempHome home;
  EXPECT_TRUE(db_read_run_in_background());  // never written
  ASSERT_TRUE(db_write_run_in_background(false).ok());
  EXPECT_FALSE(db_read_run_in_background());
  {
    auto db = db_open_connection(app_db_path());
    ASSERT_TRUE(db.ok());
    // This is a JSON string and not the boolean false, so it does not decode and the default true
    // applies.
    put_raw(*db, "run_in_background", "\"false\"");
  }
  EXPECT_TRUE(db_read_run_in_background());
  ASSERT_TRUE(db_write_run_in_background(true).ok());
  EXPECT_TRUE(db_read_run_in_background());
}

TEST(Settings, RunInBackgroundIsTrueWhenTheDatabaseCannotOpen) {
  TempHome home;
  // SQLite cannot open a folder as a database, which makes every open fail without any need for
  // file permissions.
  std::filesystem::create_directories(app_db_path());  // a folder in its place
  EXPECT_TRUE(db_read_run_in_background());
  // The write reports the failure, whereas the reads around it hide it behind the default.
  EXPECT_FALSE(db_write_run_in_background(false).ok());
  EXPECT_TRUE(db_read_run_in_background());
}

}  // namespace
}  // namespace mirvane::core
