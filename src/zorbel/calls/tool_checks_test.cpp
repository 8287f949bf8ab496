#include "zorbel/calls/tool_checks.h"

#include "base/codec/codec.h"
#include "zorbel/base_names.h"

#include <gtest/gtest.h>

namespace zorbel {
namespace {

codec::Value json(const char* text) { return *codec::parse_value(text); }

TEST(ToolCallMeta, ReadsTheReservedObjectAndIgnoresWrongTypes) {
  EXPECT_EQ(tool_call_meta_parse(json(R"({"x": 1})")), ToolCallMeta{});
  EXPECT_EQ(tool_call_meta_parse(json(R"([1])")), ToolCallMeta{});
  EXPECT_EQ(tool_call_meta_parse(json(R"({"_zorbel": "s"})")), ToolCallMeta{});
  auto meta = tool_call_meta_parse(json(
      R"({"_zorbel": {"session": "s1", "images": "true", "turn": 7, "app_name": "",
                       "image_upload": "https://u"}})"));
  EXPECT_EQ(meta.session, "s1");
  EXPECT_FALSE(meta.images);
  EXPECT_EQ(meta.turn, std::nullopt);
  EXPECT_EQ(meta.app_name, std::optional<std::string>(""));
  EXPECT_EQ(meta.image_upload, std::optional<std::string>("https://u"));
  EXPECT_TRUE(tool_call_meta_parse(json(R"({"_zorbel": {"images": true}})")).images);
}

TEST(ToolChecks, ComputerToolNamesAreExact) {
  EXPECT_TRUE(is_computer_tool("computer_click"));
  EXPECT_TRUE(is_computer_tool("computer_steps"));
  for (const char* n : {"computer", "computer_clicks", "Computer_click", ""})
    EXPECT_FALSE(is_computer_tool(n)) << n;
  EXPECT_EQ(computer_unsupported_error().message(), "computer use needs macOS");
}

TEST(ToolChecks, UploadAddresses) {
  struct Case {
    const char* url;
    const char* error;  // nullptr: accepted
    const char* sent = nullptr;  // the address the request goes to, when accepted
  };
  // Addresses are read as browsers read them, and the request goes to the
  // address as written back: where that differs from the text (a host in
  // another number form, a backslash, no slashes after the scheme), the
  // host that was checked is the host that is asked.
  std::vector<Case> cases = {
      {"https://bucket.example/up?sig=1", nullptr, "https://bucket.example/up?sig=1"},
      {"HTTPS://bucket.example:8443/up", nullptr, "https://bucket.example:8443/up"},
      {"https://bucket.example:443/up", nullptr, "https://bucket.example/up"},
      {"http://localhost:9000/up", nullptr, "http://localhost:9000/up"},
      {"http://127.0.0.1/up", nullptr, "http://127.0.0.1/up"},
      {"http://[::1]:8/up", nullptr, "http://[::1]:8/up"},
      {"http://0x7f.1/up", nullptr, "http://127.0.0.1/up"},
      {"https://bucket.example\\@evil.example/up", nullptr, "https://bucket.example/@evil.example/up"},
      {"https:bucket.example/up", nullptr, "https://bucket.example/up"},
      {"http://example.com/up", "expected an HTTPS upload URL"},
      {"http://localhost.example/up", "expected an HTTPS upload URL"},
      {"http://127.0.0.2/up", "expected an HTTPS upload URL"},
      {"https://user@example.com/up", "expected an HTTPS upload URL"},
      {"https://u:p@example.com/up", "expected an HTTPS upload URL"},
      {"https://:p@example.com/up", "expected an HTTPS upload URL"},
      // An empty user part is a user part, though the parsed address drops it.
      {"https://@bucket.example/up", "expected an HTTPS upload URL"},
      {"https://:@bucket.example/up", "expected an HTTPS upload URL"},
      {"https://example.com/up#", "expected an HTTPS upload URL"},
      {"ftp://example.com/up", "expected an HTTPS upload URL"},
      {"file:///etc/passwd", "expected an HTTPS upload URL"},
      {"not a url", "invalid upload URL"},
      {"https://exa mple.com/up", "invalid upload URL"},
  };
  for (const auto& c : cases) {
    auto r = validate_upload_url(c.url);
    if (!c.error) {
      ASSERT_TRUE(r.ok()) << c.url << ": " << r.error().full();
      EXPECT_EQ(*r, c.sent) << c.url;
    } else {

      ASSERT_FALSE(r.ok()) << c.url;
      EXPECT_EQ(r.error().message(), c.error) << c.url;
    }
  }
  // The session upload takes HTTPS only.
  EXPECT_FALSE(validate_https_upload_url("http://localhost/up").ok());
  EXPECT_TRUE(validate_https_upload_url("https://h/up?x=1").ok());
}

TEST(ToolChecks, PlainRelativePaths) {
  for (const char* p : {"src/main.rs", "docs/readme.md", "a"})
    EXPECT_TRUE(plain_relative_path(p)) << p;
  for (const char* p : {"", ".git/config", "a/../b", "./a", "/etc/passwd", "docs/.env", "..",
                        ".env", "a/./b", "a/"})
    EXPECT_FALSE(plain_relative_path(p)) << p;
}

}  // namespace
}  // namespace zorbel
