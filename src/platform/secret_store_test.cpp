#include "platform/secret_store.h"

#include "base/files.h"
#include "platform/process.h"
#include "temp_home.h"

#include <gtest/gtest.h>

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
  ASSERT_TRUE(secret_set(ref, "s3cret").ok());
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
}

TEST(SecretStore, UnreadableFileIsAnError) {
  TempDir dir;
  SecretRef ref{"test-key", dir.path().string(), dir.path() / "key"};
  std::filesystem::create_directories(ref.file);  // a folder where the file should be
  EXPECT_FALSE(secret_get(ref).ok());
}

}  // namespace
}  // namespace mirvane::platform
