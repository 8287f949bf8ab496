#include "platform/secret_store.h"

#include "base/files.h"
#include "platform/process.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace mirvane::platform {
namespace {

using mirvane::testing::TempDir;

// Without a session bus the secret lives in a private file.
TEST(SecretStore, FileBackendKeepsSecretsInAPrivateFile) {
  if (get_env("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "a session bus is present";
  EXPECT_EQ(secret_backend(), SecretBackend::File);
  TempDir dir;
  SecretRef ref{"test-key", dir.path().string(), dir.path() / "keys" / "test.key"};
  auto missing = secret_get(ref);
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(*missing);
  auto kept = secret_set(ref, "s3cret");
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(*kept, SecretBackend::File);
  auto got = secret_get(ref);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, "s3cret");
  namespace fs = std::filesystem;
  EXPECT_EQ(fs::status(ref.file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(ref.file.parent_path()).permissions() & fs::perms::all,
            fs::perms::owner_all);
  ASSERT_TRUE(secret_set(ref, "other").ok());
  EXPECT_EQ(*secret_get(ref), "other");
  // Asked of one store alone: the file answers, the absent service is an
  // error rather than "no secret".
  EXPECT_EQ(*secret_get_from(ref, SecretBackend::File), "other");
  auto service = secret_get_from(ref, SecretBackend::SecretService);
  ASSERT_FALSE(service.ok());
  EXPECT_EQ(service.error().full(), "cannot read test-key: the Secret Service cannot be reached");
}

TEST(SecretStore, UnreadableFileIsAnError) {
  TempDir dir;
  SecretRef ref{"test-key", dir.path().string(), dir.path() / "key"};
  std::filesystem::create_directories(ref.file);  // a folder where the file should be
  EXPECT_FALSE(secret_get(ref).ok());
}

}  // namespace
}  // namespace mirvane::platform

namespace mirvane::platform {
namespace {

// Against a real Secret Service: ctest runs this in a private session bus
// with an unlocked gnome-keyring (the secret_store_live test).
TEST(SecretStoreLive, SecretServiceKeepsTheSecretAndNoFileIsWritten) {
  if (!get_env("MIRVANE_SECRET_SERVICE_TEST")) GTEST_SKIP() << "runs as the ctest live test";
  ASSERT_EQ(secret_backend(), SecretBackend::SecretService);
  TempDir dir;
  // A keyring daemon just started may not have its default collection
  // ready; until it has, a store falls back to the file. Wait for the first
  // store that the service keeps.
  SecretRef warm_up{"warm-up", dir.path().string(), dir.path() / "warm-up.key"};
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(secret_set(warm_up, "x").ok());
    if (!std::filesystem::exists(warm_up.file)) break;
    std::filesystem::remove(warm_up.file);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_FALSE(std::filesystem::exists(warm_up.file)) << "the keyring never kept a secret";
  SecretRef ref{"live-key", dir.path().string(), dir.path() / "live.key"};
  SecretRef other_scope{"live-key", "elsewhere", dir.path() / "other.key"};
  auto missing = secret_get(ref);
  ASSERT_TRUE(missing.ok()) << missing.error().full();
  EXPECT_FALSE(*missing);
  ASSERT_TRUE(secret_set(ref, "first").ok());
  auto kept = secret_set(ref, "second");
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(*kept, SecretBackend::SecretService);
  EXPECT_EQ(*secret_get_from(ref, SecretBackend::SecretService), "second");
  EXPECT_FALSE(*secret_get_from(ref, SecretBackend::File));
  auto got = secret_get(ref);
  ASSERT_TRUE(got.ok()) << got.error().full();
  EXPECT_EQ(*got, "second");
  EXPECT_FALSE(std::filesystem::exists(ref.file));
  EXPECT_FALSE(*secret_get(other_scope));
  // A key file left by a process without a session bus is still found.
  ASSERT_TRUE(base::write_secret_file_atomic(other_scope.file, "from-file").ok());
  EXPECT_EQ(*secret_get(other_scope), "from-file");
}

}  // namespace
}  // namespace mirvane::platform
