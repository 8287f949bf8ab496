#include "zorbel/computer/helper_line.h"

#include "base/codec/codec.h"
#include "base/codec/parse.h"
#include "zorbel/base_names.h"

#include <gtest/gtest.h>

namespace zorbel {
namespace {

TEST(HelperLine, RepliesGiveTheirResultOrTheirError) {
  struct Case {
    const char* reply;
    const char* result;  // nullptr: an error
    const char* error;
    bool permission_missing;
  };
  for (const Case& c : {
           Case{R"({"ok": true, "result": {"a": 1}})", R"({"a":1})", "", false},
           Case{R"({"ok": true})", "null", "", false},
           Case{R"({"ok": "true", "result": 1})", nullptr, "computer use failed", false},
           Case{R"({"ok": false})", nullptr, "computer use failed", false},
           Case{R"({"ok": false, "error": 7})", nullptr, "computer use failed", false},
           Case{R"({"ok": false, "error": "app_not_found: Nope"})", nullptr, "app_not_found: Nope",
                false},
           Case{R"({"ok": false, "error": "permission_missing"})", nullptr, "permission_missing",
                true},
           Case{R"({"ok": false, "error": "permission_missin"})", nullptr, "permission_missin",
                false},
           Case{R"({"ok": true, "result": {"warnings": [3, "permission_missing: accessibility"]}})",
                R"({"warnings":[3,"permission_missing: accessibility"]})", "", true},
           Case{R"({"ok": true, "result": {"screen_recording": "denied"}})",
                R"({"screen_recording":"denied"})", "", true},
           Case{R"({"ok": true, "result": {"accessibility": "Denied"}})",
                R"({"accessibility":"Denied"})", "", false},
           Case{R"([1])", nullptr, "computer use failed", false},
       }) {
    auto reply = helper_reply_parse(c.reply);
    ASSERT_TRUE(reply.ok()) << c.reply;
    auto out = helper_reply_outcome(*reply);
    if (c.result) {
      ASSERT_TRUE(out.ok()) << c.reply;
      EXPECT_EQ(*codec::to_json(*out), c.result) << c.reply;
    } else {
      ASSERT_FALSE(out.ok()) << c.reply;
      EXPECT_EQ(out.error().full(), c.error) << c.reply;
    }
    EXPECT_EQ(helper_reply_permission_missing(*reply), c.permission_missing) << c.reply;
  }
}

TEST(HelperLine, ALineWithACarriageReturnReadsAndNoiseDoesNot) {
  EXPECT_TRUE(helper_reply_parse("{\"ok\": true}\r").ok());
  auto bad = helper_reply_parse("hello");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "helper reply");
}

}  // namespace
}  // namespace zorbel
