#include "zorbel/machine/tool_call.h"

#include "record_table.h"
#include "zorbel/base_names.h"

#include <gtest/gtest.h>

#include <variant>

namespace zorbel {
namespace {

using mirvane::testing::expect_read;

Call call(const char* args_json) {
  Call c;
  c.name = "x";
  c.arguments = *codec::parse_value(args_json);
  return c;
}

TEST(ToolCallParams, Table) {
  Call full = call(R"({"a": [1, -2, 1.5]})");
  full.approvals = true;
  full.session = "s1";
  full.images = true;
  full.app_name = "Finder";
  full.turn = "t1";
  full.image_upload = ImageUpload{"https://up/1"};
  Call upload = call("null");
  upload.image_upload = ImageUpload{"u"};

  struct Case {
    const char* json;
    std::variant<Call, const char*> want;
  } cases[] = {
      {R"({"name": "x", "arguments": null})", call("null")},
      {R"({"name": "x", "arguments": {}, "extra": [1, 2]})", call("{}")},
      {R"(["x", {"k": "v"}])", call(R"({"k": "v"})")},
      {R"({"name": "x", "arguments": {"a": [1, -2, 1.5]}, "approvals": true, "session": "s1",
          "images": true, "app_name": "Finder", "turn": "t1", "image_upload": {"url": "https://up/1"}})", full},
      {R"(["x", {"a": [1, -2, 1.5]}, true, "s1", true, "Finder", "t1", ["https://up/1"]])", full},
      {R"({"name": "x", "arguments": null, "app_name": null, "turn": null, "image_upload": null})", call("null")},
      {R"({"name": "x", "arguments": null, "image_upload": ["u"]})", upload},
      {R"({"name": "x"})", "missing field `arguments`"},
      {R"({"arguments": 1})", "missing field `name`"},
      {R"({})", "missing field `name`"},
      {R"([])", "invalid length 0, expected struct Call with 8 elements"},
      {R"(["x"])", "invalid length 1, expected struct Call with 8 elements"},
      {R"(["x", null, false, "", false, null, null, null, 1])", "invalid length 9, expected fewer elements in array"},
      {R"([1, null])", "invalid type: integer `1`, expected a string"},
      {R"({"name": "x", "arguments": null, "approvals": null})", "invalid type: null, expected a boolean"},
      {R"({"name": "x", "arguments": null, "images": "yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"name": "x", "arguments": null, "session": null})", "invalid type: null, expected a string"},
      {R"({"name": "x", "arguments": null, "turn": 3})", "invalid type: integer `3`, expected a string"},
      {R"({"name": "x", "arguments": null, "image_upload": {}})", "missing field `url`"},
      {R"({"name": "x", "arguments": null, "image_upload": []})",
       "invalid length 0, expected struct ImageUpload with 1 element"},
      {R"({"name": "x", "arguments": null, "image_upload": ["a", "b"]})",
       "invalid length 2, expected fewer elements in array"},
      {R"({"name": "x", "arguments": null, "image_upload": "u"})",
       "invalid type: string \"u\", expected struct ImageUpload"},
      {R"("x")", "invalid type: string \"x\", expected struct Call"},
  };
  for (const auto& c : cases) expect_read(c.json, c.want);
}

TEST(ToolCallParams, ImageUploadOnItsOwn) {
  expect_read<ImageUpload>(R"({"url": "u", "other": 1})", ImageUpload{"u"});
  expect_read<ImageUpload>(R"(["u"])", ImageUpload{"u"});
  expect_read<ImageUpload>(R"({"url": null})", "invalid type: null, expected a string");
  expect_read<ImageUpload>("7", "invalid type: integer `7`, expected struct ImageUpload");
}

TEST(ToolCallParams, CallerAddsItsContext) {
  auto got = Call::from_json_value(*codec::parse_value(R"({"name": "x"})"));
  ASSERT_FALSE(got.ok());
  auto err = std::move(got).error().context("tools.call params");
  EXPECT_EQ(err.full(), "tools.call params: missing field `arguments`");
}

TEST(ToolCallParams, ArgumentsKeptExactly) {
  Call c = call(R"({"b": 1, "a": [true, null, -0.5, 18446744073709551615]})");
  auto text = codec::to_json(c);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, R"({"name":"x","arguments":{"b":1,"a":[true,null,-0.5,18446744073709551615]},)"
                   R"("approvals":false,"session":"","images":false})");
  expect_read<Call>(text->c_str(), c);
}

}  // namespace
}  // namespace zorbel
