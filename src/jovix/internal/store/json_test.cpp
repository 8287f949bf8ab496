/*
 * Compares the exact serialized text of each record, so a reordered, added or missing key fails
 * the test as surely as a wrong value.
 */
#include "jovix/internal/store/json.h"

#include <gtest/gtest.h>

namespace jovix::store {
namespace {

TEST(StoreJson, RecordsWriteTheirKeysInOrderWithoutSecrets) {
  // The initializers are positional, so they follow the field order of the struct; the sealed
  // value and the cursor must not appear below.
  Account a{"acc_1", "app_1", "alice", "telegram", "42", "enc:v1:xx", "active", "cursor", 5, 1, 2};
  EXPECT_EQ(to_json(a).dump(),
            "{\"id\":\"acc_1\",\"appId\":\"app_1\",\"owner\":\"alice\",\"channel\":\"telegram\","
            "\"externalId\":\"42\",\"status\":\"active\",\"lastMessageAt\":5,\"createdAt\":1,"
            "\"updatedAt\":2}");
  App app{"app_1", "usr_1", "Bot", "https://h", "enc:v1:yy", true, 9};
  EXPECT_EQ(to_json(app).dump(),
            "{\"id\":\"app_1\",\"ownerId\":\"usr_1\",\"name\":\"Bot\",\"webhookUrl\":\"https://h\","
            "\"disabled\":true,\"createdAt\":9}");
  // The empty filename checks that its key is omitted.
  Media m{"med_1", "app_1", "acc_1", "image/png", "", 3, "abc", 100};
  EXPECT_EQ(to_json(m).dump(),
            "{\"id\":\"med_1\",\"contentType\":\"image/png\",\"size\":3,\"expiresAt\":100}");
  m.filename = "a.png";
  EXPECT_EQ(to_json(m)["filename"], "a.png");
}

}  // namespace
}  // namespace jovix::store
