/*
 * Checks both usage readers against small inputs built on the spot: real SQLite files in a
 * temporary folder for opencode, and single log lines in a temporary stream for pi. The helpers
 * create the input, the tests call the public readers, and the results are compared with whole
 * UsageEvent values. Those values list time, agent, model and session, then uncached input, cache
 * read, cache write and output. The opencode tests pass one seen set through several calls, so the
 * order of the calls affects what they expect.
 */
#include "core/links/usage/open_agents_usage.h"

#include "temp_home.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace mirvane::core {
namespace {

namespace fs = std::filesystem;

// A database in opencode's shape with these (id, session, data) rows; a
// null data is written as SQL NULL.
void make_db(const fs::path& p, const std::vector<std::tuple<const char*, const char*, const char*>>& rows,
             bool with_table = true) {
  fs::create_directories(p.parent_path());
  sqlite3* db = nullptr;
  // A failed ASSERT returns from this helper only; the calling test goes on, which is also why the
  // helper must return void.
  ASSERT_EQ(sqlite3_open(p.string().c_str(), &db), SQLITE_OK);
  // Without the message table the file is still a valid database, so the reader gets past opening
  // it and fails at the query. Rows must then be empty, as the insert needs that table.
  const char* ddl = with_table ? "CREATE TABLE message (id TEXT PRIMARY KEY, session_id TEXT, time_created INTEGER, data TEXT)"
                               : "CREATE TABLE session (id TEXT)";
  ASSERT_EQ(sqlite3_exec(db, ddl, nullptr, nullptr, nullptr), SQLITE_OK);
  for (const auto& [id, session, data] : rows) {
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO message (id, session_id, data) VALUES (?, ?, ?)", -1, &st, nullptr),
              SQLITE_OK);
    // SQLITE_STATIC makes SQLite keep the pointer without copying, so the strings have to live
    // until the statement is finalized.
    sqlite3_bind_text(st, 1, id, -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 2, session, -1, SQLITE_STATIC);
    if (data) sqlite3_bind_text(st, 3, data, -1, SQLITE_STATIC);
    else sqlite3_bind_null(st, 3);
    ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
}

// The created time is in milliseconds and is expected back as 1796119202 seconds. The expected
// output is 10, from output 3 plus reasoning 7.
constexpr const char* kReply =
    R"({"role":"assistant","time":{"created":1796119202000,"completed":1796119203000},"modelID":"kimi-k2","providerID":"mock",)"
    R"("tokens":{"input":120,"output":3,"reasoning":7,"cache":{"read":40,"write":2}}})";

TEST(OpencodeUsage, RowsOfTheMessageTable) {
  mirvane::testing::TempDir dir;
  const fs::path a = dir.path() / "a" / "opencode.db", b = dir.path() / "b" / "opencode.db";
  // Only msg_1 and msg_6 should count. The others fail, in order, on role, NULL data, broken JSON,
  // zero counts, an age below the limit, a time string without a zone, and tokens that are not an
  // object.
  make_db(a, {{"msg_1", "ses_1", kReply},
              {"msg_2", "ses_1", R"({"role":"user","time":{"created":1796119202000},"tokens":{"input":5}})"},
              {"msg_3", "ses_1", nullptr},
              {"msg_4", "ses_1", "{not json"},
              {"msg_5", "ses_1", R"({"role":"assistant","time":{"created":1796119202},"tokens":{"input":0,"output":0,"reasoning":0}})"},
              {"msg_6", "ses_2", R"({"role":"assistant","time":{"created":1796119202},"modelID":"","tokens":{"output":1}})"},
              {"msg_7", "ses_2", R"({"role":"assistant","time":{"created":100},"tokens":{"output":1}})"},
              {"msg_8", "ses_2", R"({"role":"assistant","time":{"created":"2026-12-01T10:00:02"},"tokens":{"output":1}})"},
              {"msg_9", "ses_2", R"({"role":"assistant","time":{"created":1796119202},"tokens":[1]})"}});
  // The msg_1 here repeats an id from the first database under another session, so its 99 tokens
  // must not show up; msg_10 is new and counts.
  make_db(b, {{"msg_1", "ses_other", R"({"role":"assistant","time":{"created":1796119202},"tokens":{"output":99}})"},
              {"msg_10", "ses_3", R"({"role":"assistant","time":{"created":1796119202},"modelID":"x","tokens":{"input":1}})"}});

  std::set<std::string> seen;
  std::vector<UsageEvent> got;
  // The limit of 1000 is what excludes msg_7, created at 100. Database a has to be read first for
  // its msg_1 to win.
  read_opencode_usage(a, 1000, seen, got);
  read_opencode_usage(b, 1000, seen, got);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], (UsageEvent{1796119202, "opencode", "kimi-k2", "ses_1", 120, 40, 2, 10}));
  // Covers three defaults at once: an empty modelID becomes "unknown", and the absent input and
  // cache counts become zero.
  EXPECT_EQ(got[1], (UsageEvent{1796119202, "opencode", "unknown", "ses_2", 0, 0, 0, 1}));
  EXPECT_EQ(got[2], (UsageEvent{1796119202, "opencode", "x", "ses_3", 1, 0, 0, 0}));
}

TEST(OpencodeUsage, MissingTablesFilesAndNothingIsWritten) {
  mirvane::testing::TempDir dir;
  const fs::path bare = dir.path() / "bare" / "opencode.db";
  make_db(bare, {}, false);
  // Taken after the database is built and closed, so a later change could only come from the reads
  // below.
  auto before = fs::last_write_time(bare);
  std::set<std::string> seen;
  std::vector<UsageEvent> got;
  read_opencode_usage(bare, 0, seen, got);
  read_opencode_usage(dir.path() / "none" / "opencode.db", 0, seen, got);
  // A path that is a directory must be passed over like a missing file.
  read_opencode_usage(dir.path(), 0, seen, got);
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(fs::last_write_time(bare), before);
  // Reading a missing database must leave neither a file nor its folder behind.
  EXPECT_FALSE(fs::exists(dir.path() / "none"));
}

TEST(OpencodeUsage, ALockedDatabaseIsWaitedOnThenPassedOver) {
  mirvane::testing::TempDir dir;
  const fs::path p = dir.path() / "opencode.db";
  make_db(p, {{"msg_1", "ses_1", kReply}});
  // Another process holds the write lock: the reader waits its 5 s, then
  // gives up on this database without failing the scan.
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(p.string().c_str(), &holder), SQLITE_OK);
  // SQLite locks work between connections, so a second one in this process is enough. The
  // exclusive transaction keeps out readers as well as writers, which makes the next read last
  // about as long as the busy timeout.
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::set<std::string> seen;
  std::vector<UsageEvent> got;
  read_opencode_usage(p, 0, seen, got);
  EXPECT_TRUE(got.empty());
  sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
  read_opencode_usage(p, 0, seen, got);
  // The same seen set is used again, so finding the message now also shows that the locked attempt
  // did not record its id.
  EXPECT_EQ(got.size(), 1u);
  sqlite3_close(holder);
}

// Feeds text to the reader through an unnamed temporary file. The rewind is needed because writing
// leaves the position at the end. The path is never opened; its stem "2026-12-01_abc" becomes the
// session id.
CachedFileUsage read_pi(const std::string& text) {
  std::FILE* f = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), f);
  std::rewind(f);
  CachedFileUsage got = read_pi_usage_file(f, "/h/.pi/agent/sessions/--w--/2026-12-01_abc.jsonl");
  std::fclose(f);
  return got;
}

TEST(PiUsage, SessionLines) {
  struct Case {
    const char* name;
    const char* line;
    // Empty means that the line must produce no event.
    std::optional<UsageEvent> want;
  } cases[] = {
      {"an assistant reply",
       R"({"type":"message","id":"a1","parentId":"u1","timestamp":"2026-12-01T10:00:02.000Z","message":{"role":"assistant","content":[{"type":"text","text":"ok"}],"api":"openai-completions","provider":"mock","model":"mock-model","usage":{"input":50,"output":10,"cacheRead":4,"cacheWrite":1,"totalTokens":65,"cost":{"total":0}},"stopReason":"stop","timestamp":1796119202000}})",
       UsageEvent{1796119202, "pi", "mock-model", "2026-12-01_abc", 50, 4, 1, 10}},
      {"time from the message",
       R"({"type":"message","message":{"role":"assistant","model":"","usage":{"output":3},"timestamp":1796119202000}})",
       UsageEvent{1796119202, "pi", "unknown", "2026-12-01_abc", 0, 0, 0, 3}},
      {"a null top-level time",
       R"({"timestamp":null,"message":{"role":"assistant","usage":{"output":3},"timestamp":1796119202000}})",
       std::nullopt},
      {"a user message", R"({"timestamp":5,"message":{"role":"user","usage":{"output":3}}})", std::nullopt},
      {"no counts", R"({"timestamp":5,"message":{"role":"assistant","usage":{"input":-1,"output":2.5}}})", std::nullopt},
      {"usage not an object", R"({"timestamp":5,"message":{"role":"assistant","usage":"7"}})", std::nullopt},
  };
  // The null-time case shows that a present but null top-level time blocks the fallback to the
  // message's own. In "no counts", -1 and 2.5 both count as zero, so the event is dropped.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = read_pi(std::string(c.line) + "\n");
    if (c.want) {
      // Stops the test before the index below could read past an empty vector.
      ASSERT_EQ(got.events.size(), 1u);
      EXPECT_EQ(got.events[0], *c.want);
    } else {
      EXPECT_TRUE(got.events.empty());
    }
  }
}

}  // namespace
}  // namespace mirvane::core
