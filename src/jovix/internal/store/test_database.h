// Test support: the database a store test runs on, SQLite or PostgreSQL.
#pragma once

#include "jovix/internal/store/store.h"

#include "platform/env/env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace jovix::store::testing {

// Every table of the schema.
inline const char* const kAllTables[] = {
    "users", "sessions", "login_limits", "settings", "audit",          "apps",  "api_keys", "accounts",
    "leases", "pods",    "chats",        "events",   "media", "login_sessions", "links"};

// The URL of the database for `dialect`, into `url`: for "postgres" the
// server JOVIX_TEST_DATABASE_URL names (tests/support/with-postgres.sh sets
// it) with every table dropped, so the test starts from an empty one, and
// the test skipped when it is unset; for any other dialect `sqlite_file`.
inline void test_database(const std::string& dialect, const std::filesystem::path& sqlite_file,
                          std::string& url) {
  if (dialect != "postgres") {
    url = sqlite_file.string();
    return;
  }
  const auto env = mirvane::platform::env("JOVIX_TEST_DATABASE_URL");
  if (!env) GTEST_SKIP() << "JOVIX_TEST_DATABASE_URL is not set (tests/support/with-postgres.sh sets it)";
  url = *env;
  auto s = Store::open({}, url);
  ASSERT_TRUE(s.ok()) << s.error().full();
  for (const char* t : kAllTables) {
    auto r = (*s)->exec({}, std::string("DROP TABLE IF EXISTS ") + t);
    ASSERT_TRUE(r.ok()) << r.error().full();
  }
}

}  // namespace jovix::store::testing
