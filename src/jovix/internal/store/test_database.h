// Test support: the database a store test runs on, SQLite or PostgreSQL.
#pragma once

#include "jovix/internal/store/store.h"

#include "platform/env/env.h"

#include <gtest/gtest.h>
#include <pqxx/pqxx>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

namespace jovix::store::testing {

// Every table of the schema.
inline const char* const kAllTables[] = {
    "users", "sessions", "login_limits", "settings", "audit",          "apps",  "api_keys", "accounts",
    "leases", "pods",    "chats",        "events",   "media", "login_sessions", "links"};

// Why a PostgreSQL case is skipped.
inline constexpr const char* kNoTestDatabase =
    "JOVIX_TEST_DATABASE_URL is not set (ctest sets it when the build found the PostgreSQL server "
    "programs; tests/support/with-postgres.sh sets it for one command)";

// A schema of its own on the server JOVIX_TEST_DATABASE_URL names, made
// now, and the URL that puts it first on the search path, so that tests
// running side by side on one server never see each other's tables; none
// when the variable is unset.
inline std::optional<std::string> test_postgres_url() {
  const auto env = mirvane::platform::env("JOVIX_TEST_DATABASE_URL");
  if (!env) return std::nullopt;
  std::random_device rd;
  char schema[32];
  std::snprintf(schema, sizeof schema, "test_%08x%08x", rd(), rd());
  pqxx::connection conn(*env);
  pqxx::nontransaction work(conn);
  work.exec(std::string("CREATE SCHEMA ") + schema);
  return *env + (env->find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + schema;
}

// The URL of the database for `dialect`, into `url`: for "postgres" an
// empty schema of its own on the server JOVIX_TEST_DATABASE_URL names, and
// the test skipped when it is unset; for any other dialect `sqlite_file`.
inline void test_database(const std::string& dialect, const std::filesystem::path& sqlite_file,
                          std::string& url) {
  if (dialect != "postgres") {
    url = sqlite_file.string();
    return;
  }
  auto pg = test_postgres_url();
  if (!pg) GTEST_SKIP() << kNoTestDatabase;
  url = *pg;
}

}  // namespace jovix::store::testing
