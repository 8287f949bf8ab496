#include "jovix/internal/console/auth.h"
#include "jovix/internal/console/format.h"

#include <gtest/gtest.h>

namespace jovix::console {
namespace {

TEST(ConsoleAuth, HashesVerifyAndMalformedHashesNever) {
  auto h = hash_password("eight ch");
  ASSERT_TRUE(h.ok());
  EXPECT_TRUE(verify_password("eight ch", *h));
  EXPECT_FALSE(verify_password("eight cH", *h));
  const std::string salt = h->substr(7, 32);
  const std::string key = h->substr(40);
  for (const std::string& bad :
       {"scrypt:" + salt.substr(1) + ":" + key, "bcrypt:" + salt + ":" + key,
        "scrypt:" + salt + ":" + key.substr(0, 127) + "g", "scrypt:" + salt + ":" + key + ":",
        std::string("scrypt")}) {
    EXPECT_FALSE(verify_password("eight ch", bad)) << bad;
  }
  EXPECT_FALSE(verify_password("", dummy_hash()));
  for (size_t len : {7u, 257u}) {
    auto refused = hash_password(std::string(len, 'a'));
    ASSERT_FALSE(refused.ok()) << len;
    EXPECT_EQ(refused.failure().user->code, "invalid_password");
  }
  EXPECT_TRUE(hash_password(std::string(256, 'a')).ok());
  // Two-byte characters count by bytes: four of them are eight bytes.
  EXPECT_TRUE(hash_password("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9").ok());
}

TEST(ConsoleAuth, NormalizesBareAddressesOnly) {
  struct Case {
    std::string in;
    std::string want;  // empty: refused
  };
  const std::vector<Case> cases = {
      {"  Ann.Lee+x@Example.COM \t", "ann.lee+x@example.com"},
      {"Ann <ann@example.com>", ""},
      {"<ann@example.com>", ""},
      {"ann@", ""},
      {"ann..lee@example.com", ""},
      {"ann lee@example.com", ""},
      {"a@b", "a@b"},
      // A quoted local part stands as the address writes it: quotes only
      // around what needs them, only '"' and '\\' escaped.
      {R"("Ann Lee"@Example.com)", R"("ann lee"@example.com)"},
      {R"("a@b"@example.com)", R"("a@b"@example.com)"},
      {R"("say \"hi\""@example.com)", R"("say \"hi\""@example.com)"},
      {R"("back\\slash"@example.com)", R"("back\\slash"@example.com)"},
      {R"(""@example.com)", R"(""@example.com)"},
      {R"("ann"@example.com)", ""},
      {R"("a\b"@example.com)", ""},
      {R"("ann@example.com)", ""},
      {R"("an"n@example.com)", ""},
      {R"(ann"lee"@example.com)", ""},
      {"\"tab\there\"@example.com", ""},
      {"ann@[192.0.2.1]", "ann@[192.0.2.1]"},
      {"ann@[192.0.2.1", ""},
      {"ann@[a]b", ""},
      {"ann@[a[b]", ""},
      {"ann@example.com, bob@example.com", ""},
      {std::string(243, 'a') + "@example.com", ""},  // 255 bytes
      {std::string(242, 'a') + "@example.com", std::string(242, 'a') + "@example.com"},
  };
  for (const Case& c : cases) {
    auto got = normalize_email(c.in);
    EXPECT_EQ(got.ok() ? *got : "", c.want) << c.in;
    if (!got.ok()) {
      EXPECT_EQ(got.failure().user->message, "邮箱格式不正确。");
    }
  }
}

TEST(ConsoleAuth, TokensAndTheirCsrfForm) {
  const std::string t = new_token();
  EXPECT_EQ(t.size(), 43u);
  EXPECT_EQ(t.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  EXPECT_NE(new_token(), t);
  EXPECT_EQ(csrf_token(t).size(), 64u);
  EXPECT_NE(csrf_token(t), hash_token(t));
  EXPECT_EQ(csrf_token(t), csrf_token(t));
}

TEST(ConsoleFormat, TimesAgesInitialsAndJson) {
  const int64_t now = 1'740'790'800'000;  // 2025-03-01 01:00 UTC
  EXPECT_EQ(format_time(0), "—");
  // Times carry their zone; the day turns at midnight UTC.
  EXPECT_EQ(format_time(now + 5 * 60'000), "2025-03-01 01:05 UTC");
  EXPECT_EQ(format_time(now - 3'600'001), "2025-02-28 23:59 UTC");
  EXPECT_EQ(format_ago(0, now), "—");
  EXPECT_EQ(format_ago(now - 59'000, now), "刚刚");
  EXPECT_EQ(format_ago(now + 10'000, now), "刚刚");
  EXPECT_EQ(format_ago(now - 5 * 60'000, now), "5 分钟前");
  EXPECT_EQ(format_ago(now - 61 * 60'000, now), "1 小时前");
  EXPECT_EQ(format_ago(now - 24 * 3'600'000, now), "2025-02-28");
  EXPECT_EQ(format_ago(now - 25 * 3'600'000, now), "2025-02-28");
  EXPECT_EQ(format_ago(now - 25 * 3'600'000 - 1, now), "2025-02-27");
  EXPECT_EQ(initials("@example.com"), "IM");
  EXPECT_EQ(initials("abc@example.com"), "AB");
  EXPECT_EQ(initials("z@example.com"), "Z");
  EXPECT_EQ(pretty_json("not json {"), "not json {");
  EXPECT_EQ(pretty_json(R"({"a":{"b":1}})"), "{\n  \"a\": {\n    \"b\": 1\n  }\n}");
}

}  // namespace
}  // namespace jovix::console
