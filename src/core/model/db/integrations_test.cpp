#include "core/model/db/integrations.h"

#include "base/files.h"
#include "core/model/db/db_test_support.h"
#include "core/model/db/sealing.h"
#include "platform/process.h"
#include "platform/secret_store.h"
#include "temp_home.h"

#include <gmock/gmock.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace mirvane::core {
namespace {

using mirvane::testing::TempDir;
using ::testing::HasSubstr;
using base::codec::Value;

Value obj(std::initializer_list<std::pair<const char*, const char*>> members) {
  Value v = Value::object();
  for (auto& [k, s] : members) v.set(k, s);
  return v;
}

class Integrations : public testing::DbFixture {
 protected:
  std::string column(AppDb& db, const char* col, std::string_view provider) {
    auto stmt = db.conn.prepare(fmt::format("SELECT {} FROM integrations WHERE provider = ?1", col));
    EXPECT_TRUE(stmt.ok() && stmt->bind(1, provider).ok() && *stmt->step());
    return std::string(stmt->column_text(0));
  }
  void set_column(AppDb& db, const char* col, std::string_view provider, std::string_view text) {
    auto stmt =
        db.conn.prepare(fmt::format("UPDATE integrations SET {} = ?2 WHERE provider = ?1", col));
    ASSERT_TRUE(stmt.ok() && stmt->bind(1, provider).ok() && stmt->bind(2, text).ok());
    ASSERT_TRUE(stmt->exec().ok());
  }
};

TEST_F(Integrations, SecretsAreSealedAtRestAndReadBack) {
  AppDb db = open();
  Value config = obj({{"mode", "cloud"}, {"base_url", "https://example.test"}});
  Value secrets = obj({{"api_key", "sk-very-secret"}});
  ASSERT_TRUE(db_put_integration(db, "pelluro", true, config, secrets).ok());

  std::string stored = column(db, "secrets", "pelluro");
  EXPECT_EQ(stored.rfind("mvs1:", 0), 0u);
  EXPECT_THAT(stored, ::testing::Not(HasSubstr("sk-very-secret")));
  EXPECT_EQ(column(db, "config", "pelluro"), "{\"mode\":\"cloud\",\"base_url\":\"https://example.test\"}");
  // Without a Secret Service the key is kept in a private file of the app home.
  auto key_file = dir_.path() / "integrations.key";
  if (platform::secret_backend() == platform::SecretBackend::File) {
    ASSERT_TRUE(std::filesystem::exists(key_file));
    EXPECT_EQ(std::filesystem::status(key_file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }

  AppDb other = open();
  auto row = db_get_integration(other, "pelluro");
  ASSERT_TRUE(row.ok()) << row.error().full();
  ASSERT_TRUE(*row);
  EXPECT_EQ((*row)->provider, "pelluro");
  EXPECT_TRUE((*row)->enabled);
  EXPECT_EQ((*row)->config, config);
  EXPECT_EQ((*row)->secrets, secrets);
  EXPECT_GT((*row)->updated_at, 0);
  // Two writes of one value seal differently (a fresh nonce each time).
  ASSERT_TRUE(db_put_integration(db, "pelluro", true, config, secrets).ok());
  EXPECT_NE(column(db, "secrets", "pelluro"), stored);
}

TEST_F(Integrations, AbsentRowsPlainRowsAndBadConfig) {
  AppDb db = open();
  auto none = db_get_integration(db, "brindlow");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(*none);

  // A row written before sealing: its plain secrets read as they are, and
  // the next write seals them.
  ASSERT_TRUE(db.conn
                  .exec_batch("INSERT INTO integrations (provider, enabled, config, secrets, "
                              "updated_at) VALUES ('brindlow', 7, 'not json', "
                              "'{\"api_key\":\"plain\"}', 5)")
                  .ok());
  auto row = db_get_integration(db, "brindlow");
  ASSERT_TRUE(row.ok() && *row);
  EXPECT_TRUE((*row)->enabled);
  EXPECT_EQ((*row)->config, Value::object());
  EXPECT_EQ((*row)->secrets, obj({{"api_key", "plain"}}));
  EXPECT_EQ((*row)->updated_at, 5);
  ASSERT_TRUE(db_put_integration(db, "brindlow", false, (*row)->config, (*row)->secrets).ok());
  EXPECT_NE(column(db, "secrets", "brindlow").front(), '{');
  auto again = db_get_integration(db, "brindlow");
  ASSERT_TRUE(again.ok() && *again);
  EXPECT_FALSE((*again)->enabled);
  EXPECT_EQ((*again)->secrets, obj({{"api_key", "plain"}}));

  ASSERT_TRUE(db_delete_integration(db, "brindlow").ok());
  ASSERT_TRUE(db_delete_integration(db, "brindlow").ok());
  EXPECT_FALSE(*db_get_integration(db, "brindlow"));
}

// Secrets that cannot be unsealed are an error, and an empty write never
// replaces them.
TEST_F(Integrations, UnsealableSecretsAreAnErrorAndAreNotOverwrittenByEmptyOnes) {
  AppDb db = open();
  ASSERT_TRUE(
      db_put_integration(db, "zari_bot", true, Value::object(), obj({{"bot-1", "hook-secret"}}))
          .ok());
  const std::string sealed = column(db, "secrets", "zari_bot");

  struct Case {
    const char* what;
    std::function<void()> damage;
  } cases[] = {
      {"altered text",
       [&] {
         std::string altered = sealed;
         altered[10] = altered[10] == 'A' ? 'B' : 'A';
         set_column(db, "secrets", "zari_bot", altered);
       }},
      {"missing key", [&] { std::filesystem::remove(dir_.path() / "integrations.key"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.damage();
    const std::string before = column(db, "secrets", "zari_bot");
    auto row = db_get_integration(db, "zari_bot");
    ASSERT_FALSE(row.ok());
    EXPECT_THAT(row.error().full(), HasSubstr("cannot be unsealed"));
    auto put = db_put_integration(db, "zari_bot", true, Value::object(), Value::object());
    ASSERT_FALSE(put.ok());
    EXPECT_THAT(put.error().full(), HasSubstr("refusing to replace the secrets of zari_bot"));
    EXPECT_EQ(column(db, "secrets", "zari_bot"), before);
  }
  // New secrets given on purpose do replace them.
  ASSERT_TRUE(
      db_put_integration(db, "zari_bot", true, Value::object(), obj({{"bot-1", "new"}})).ok());
  auto row = db_get_integration(db, "zari_bot");
  ASSERT_TRUE(row.ok() && *row);
  EXPECT_EQ((*row)->secrets, obj({{"bot-1", "new"}}));
}

TEST(Sealing, RoundTripAndRefusals) {
  SealingKey key{}, other{};
  key[0] = 1;
  other[0] = 2;
  for (std::string plain : {std::string("{}"), std::string("{\"k\":\"v\"}"), std::string(1000, 'z')}) {
    auto sealed = seal_text(plain, key);
    ASSERT_TRUE(sealed.ok());
    EXPECT_NE(sealed->front(), '{');
    EXPECT_EQ(*unseal_text(*sealed, key), plain);
    EXPECT_FALSE(unseal_text(*sealed, other).ok());
  }
  EXPECT_FALSE(unseal_text("mvs1:", key).ok());
  EXPECT_FALSE(unseal_text("mvs1:!!!!", key).ok());
  EXPECT_FALSE(unseal_text("xyz", key).ok());
}

TEST(Sealing, KeyIsMadeOnceAndMissingKeyIsAnError) {
  TempDir home;
  EXPECT_FALSE(db_sealing_key(home.path(), false).ok());
  auto made = db_sealing_key(home.path(), true);
  ASSERT_TRUE(made.ok()) << made.error().full();
  auto again = db_sealing_key(home.path(), true);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*made, *again);
  EXPECT_EQ(*db_sealing_key(home.path(), false), *made);
}

// The key's store is recorded beside it. A key recorded as held by the
// Secret Service is asked of the service alone: when this process cannot
// reach it (here: no session bus), reading and sealing fail with the
// service's message, and no second key is made, not even over a key file
// planted in its place.
TEST_F(Integrations, KeyHeldByAnUnreachableSecretServiceIsNeverSplit) {
  if (platform::secret_backend() != platform::SecretBackend::File)
    GTEST_SKIP() << "needs a process without a Secret Service";
  const auto key_file = dir_.path() / "integrations.key";
  const auto location = dir_.path() / "integrations.key.location";
  AppDb db = open();
  ASSERT_TRUE(db_put_integration(db, "pelluro", true, Value::object(), obj({{"k", "v"}})).ok());
  EXPECT_EQ(*base::read_file(location), "file\n");
  const std::string sealed = column(db, "secrets", "pelluro");

  // As a process with the service would have left it: the key in the
  // service, recorded so, no key file.
  std::filesystem::remove(key_file);
  ASSERT_TRUE(base::write_secret_file_atomic(location, "secret-service\n").ok());
  struct Case {
    const char* what;
    std::function<base::Status()> call;
  } cases[] = {
      {"read the key",
       [&] {
         auto k = db_sealing_key(dir_.path(), false);
         return k.ok() ? base::Status() : base::Status(k.error());
       }},
      {"make the key",
       [&] {
         auto k = db_sealing_key(dir_.path(), true);
         return k.ok() ? base::Status() : base::Status(k.error());
       }},
      {"read a row",
       [&] {
         auto r = db_get_integration(db, "pelluro");
         return r.ok() ? base::Status() : base::Status(r.error());
       }},
      {"seal a row",
       [&] { return db_put_integration(db, "brindlow", true, Value::object(), obj({{"a", "b"}})); }},
  };
  for (bool planted : {false, true}) {
    if (planted) {
      ASSERT_TRUE(base::write_secret_file_atomic(key_file, std::string(64, 'a')).ok());
    }
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (planted ? " with a planted key file" : ""));
      auto st = c.call();
      ASSERT_FALSE(st.ok());
      EXPECT_THAT(st.error().full(), HasSubstr(std::string(kKeyServiceUnreachable)));
      EXPECT_EQ(std::filesystem::exists(key_file), planted);
      EXPECT_EQ(*base::read_file(location), "secret-service\n");
    }
  }
  EXPECT_EQ(column(db, "secrets", "pelluro"), sealed);
  EXPECT_EQ(db_sealing_key(dir_.path(), true).error().full(),
            std::string(kKeyServiceUnreachable) +
                ": cannot read integrations-key: the Secret Service cannot be reached");
}

// A key made before its store was recorded: found in its file, it gets its
// store recorded; not found while sealed secrets are stored, it may sit in a
// Secret Service this process cannot see, so no new key is made.
TEST_F(Integrations, KeyWithoutARecordedStoreIsRecordedOrNeverReplaced) {
  if (platform::secret_backend() != platform::SecretBackend::File)
    GTEST_SKIP() << "needs a process without a Secret Service";
  const auto key_file = dir_.path() / "integrations.key";
  const auto location = dir_.path() / "integrations.key.location";
  AppDb db = open();
  ASSERT_TRUE(db_put_integration(db, "pelluro", true, Value::object(), obj({{"k", "v"}})).ok());
  const auto key = *db_sealing_key(dir_.path(), false);

  std::filesystem::remove(location);
  EXPECT_EQ(*db_sealing_key(dir_.path(), false), key);
  EXPECT_EQ(*base::read_file(location), "file\n");

  std::filesystem::remove(location);
  std::filesystem::remove(key_file);
  auto put = db_put_integration(db, "brindlow", true, Value::object(), obj({{"a", "b"}}));
  ASSERT_FALSE(put.ok());
  EXPECT_THAT(put.error().full(), HasSubstr("cannot be found"));
  EXPECT_FALSE(std::filesystem::exists(key_file));
  EXPECT_FALSE(std::filesystem::exists(location));
  EXPECT_FALSE(db_get_integration(db, "brindlow")->has_value());

  // With nothing sealed stored, the first key is made and recorded.
  ASSERT_TRUE(db_delete_integration(db, "pelluro").ok());
  ASSERT_TRUE(db_put_integration(db, "brindlow", true, Value::object(), obj({{"a", "b"}})).ok());
  EXPECT_TRUE(std::filesystem::exists(key_file));
  EXPECT_EQ(*base::read_file(location), "file\n");
}

// Against a real Secret Service (ctest's sealing_key_live runs this on a
// private session bus with an unlocked gnome-keyring): the key made here
// lives in the service; a second process of the same home without the bus
// (SealingLive.ProcessWithoutTheBus) must fail rather than make a key file,
// and afterwards this process still reads every sealed secret.
TEST(SealingLive, KeyInTheServiceIsNotSplitByAProcessWithoutTheBus) {
  if (!platform::get_env("MIRVANE_SECRET_SERVICE_TEST")) GTEST_SKIP() << "runs as a ctest live test";
  ASSERT_EQ(platform::secret_backend(), platform::SecretBackend::SecretService);
  TempDir home;
  // A keyring daemon just started may not have its default collection
  // ready; until it has, a store falls back to the file.
  platform::SecretRef warm_up{"warm-up", home.path().string(), home.path() / "warm-up.key"};
  bool kept = false;
  for (int i = 0; i < 100 && !kept; ++i) {
    auto where = platform::secret_set(warm_up, "x");
    ASSERT_TRUE(where.ok());
    kept = *where == platform::SecretBackend::SecretService;
    if (!kept) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(kept) << "the keyring never kept a secret";

  auto db = db_open_connection(home.path() / "mirvane.db");
  ASSERT_TRUE(db.ok());
  Value secrets = obj({{"api_key", "sk-live"}});
  ASSERT_TRUE(db_put_integration(*db, "pelluro", true, Value::object(), secrets).ok());
  EXPECT_EQ(*base::read_file(home.path() / "integrations.key.location"), "secret-service\n");
  EXPECT_FALSE(std::filesystem::exists(home.path() / "integrations.key"));

  const std::string child =
      fmt::format("env -u DBUS_SESSION_BUS_ADDRESS MIRVANE_SEALING_CHILD_HOME='{}' "
                  "/proc/{}/exe --gtest_filter=SealingLive.ProcessWithoutTheBus",
                  home.path().string(), ::getpid());
  int status = std::system(child.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);

  EXPECT_FALSE(std::filesystem::exists(home.path() / "integrations.key"));
  auto row = db_get_integration(*db, "pelluro");
  ASSERT_TRUE(row.ok()) << row.error().full();
  ASSERT_TRUE(*row);
  EXPECT_EQ((*row)->secrets, secrets);
}

TEST(SealingLive, ProcessWithoutTheBus) {
  auto home = platform::get_env("MIRVANE_SEALING_CHILD_HOME");
  if (!home) GTEST_SKIP() << "started by SealingLive.KeyInTheServiceIsNotSplit...";
  ASSERT_EQ(platform::secret_backend(), platform::SecretBackend::File);
  auto db = db_open_connection(std::filesystem::path(*home) / "mirvane.db");
  ASSERT_TRUE(db.ok());
  auto put = db_put_integration(*db, "brindlow", true, Value::object(), obj({{"a", "b"}}));
  ASSERT_FALSE(put.ok());
  EXPECT_THAT(put.error().full(), HasSubstr(std::string(kKeyServiceUnreachable)));
  auto row = db_get_integration(*db, "pelluro");
  ASSERT_FALSE(row.ok());
  EXPECT_THAT(row.error().full(), HasSubstr(std::string(kKeyServiceUnreachable)));
}

}  // namespace
}  // namespace mirvane::core
