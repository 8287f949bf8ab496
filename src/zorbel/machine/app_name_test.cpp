#include "zorbel/machine/app_name.h"

#include <gtest/gtest.h>

namespace zorbel {
namespace {

TEST(ValidateAppName, Table) {
  struct Case {
    std::string in;
    std::optional<std::string> name;
    std::string error;
  } cases[] = {
      {"  ZORBEL  ", std::nullopt, ""},
      {"zOrBeL", std::nullopt, ""},
      {"   ", std::nullopt, ""},
      {"\xC2\x85" "app\t", "app", ""},
      {" My App ", "My App", ""},
      {std::string(48, 'a'), std::string(48, 'a'), ""},
      {std::string(49, 'a'), std::nullopt, "`app_name` is at most 48 characters"},
      {".app", std::nullopt, "`app_name` cannot start with `.` or contain `/`, `:` or control characters"},
      {"a/b", std::nullopt, "`app_name` cannot start with `.` or contain `/`, `:` or control characters"},
      {"a:b", std::nullopt, "`app_name` cannot start with `.` or contain `/`, `:` or control characters"},
      {"a\x7f", std::nullopt, "`app_name` cannot start with `.` or contain `/`, `:` or control characters"},
      {"a\xC2\x85" "b", std::nullopt, "`app_name` cannot start with `.` or contain `/`, `:` or control characters"},
  };
  for (const auto& c : cases) {
    auto r = validate_app_name(c.in);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << c.in;
      EXPECT_EQ(*r, c.name) << c.in;
    } else {
      ASSERT_FALSE(r.ok()) << c.in;
      EXPECT_EQ(r.error().message(), c.error) << c.in;
    }
  }
  // 48 characters of two bytes each pass: characters, not bytes, count.
  std::string wide;
  for (int i = 0; i < 48; ++i) wide += "\xC3\xA9";
  EXPECT_TRUE(validate_app_name(wide).ok());
}

}  // namespace
}  // namespace zorbel
