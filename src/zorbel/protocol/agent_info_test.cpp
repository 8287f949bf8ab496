/*
 * Checks from JSON text how ConfigureParams and AgentInfo treat missing, null, repeated and
 * wrongly typed fields, how array elements map to fields by position, and what AgentInfo writes
 * back.
 */
#include "zorbel/session/methods.h"

#include "zorbel/base_names.h"
#include "zorbel/protocol/agent_info.h"

#include <gtest/gtest.h>

namespace zorbel {
namespace {

TEST(ConfigureParams, ObjectAndArrayForms) {
  EXPECT_FALSE(codec::from_json<ConfigureParams>("{}")->model);
  EXPECT_FALSE(codec::from_json<ConfigureParams>(R"({"model": null, "x": [1]})")->model);
  // Elements fill fields by position, so the third lands in `access` and `name`, beyond the end,
  // stays unset.
  auto three = codec::from_json<ConfigureParams>(R"(["m", "high", "edit"])");
  ASSERT_TRUE(three.ok());
  EXPECT_EQ(three->access, "edit");
  EXPECT_FALSE(three->name);
  EXPECT_FALSE(codec::from_json<ConfigureParams>(R"(["a","b","c","d","e"])").ok());
  EXPECT_FALSE(codec::from_json<ConfigureParams>(R"({"name": 1})").ok());
  EXPECT_FALSE(codec::from_json<ConfigureParams>(R"({"name": "a", "name": "b"})").ok());
  EXPECT_FALSE(codec::from_json<ConfigureParams>("\"x\"").ok());
}

TEST(AgentInfoRecord, ReaderRules) {
  auto min = codec::from_json<AgentInfo>(R"({"id": "claude", "available": true})");
  ASSERT_TRUE(min.ok());
  // `name`, `protocol` and `features` are written even when empty, while unset optionals, `status`
  // and `capabilities` are dropped.
  EXPECT_EQ(*codec::to_json(*min), R"({"id":"claude","name":"","protocol":"","available":true,"features":[]})");
  EXPECT_FALSE(codec::from_json<AgentInfo>("{}").ok());
  EXPECT_FALSE(codec::from_json<AgentInfo>(R"({"id": "a"})").ok());
  EXPECT_FALSE(codec::from_json<AgentInfo>(R"({"available": true})").ok());
  EXPECT_TRUE(codec::from_json<AgentInfo>(R"({"id": "a", "available": true, "icon": null, "install": null})").ok());
  EXPECT_FALSE(codec::from_json<AgentInfo>(R"({"id": "a", "available": "true"})").ok());
  EXPECT_FALSE(codec::from_json<AgentInfo>(R"({"id": "a", "available": true, "features": null})").ok());
  EXPECT_FALSE(codec::from_json<AgentInfo>("[]").ok());
  // Four elements stop just short of the required `available`, the fifth field; the next line adds
  // it and passes.
  EXPECT_FALSE(codec::from_json<AgentInfo>(R"(["a", "A", null, "acp"])").ok());
  EXPECT_TRUE(codec::from_json<AgentInfo>(R"(["a", "A", null, "acp", true])").ok());
  // Fifteen elements for fourteen fields: the extra one is refused, not ignored.
  EXPECT_FALSE(codec::from_json<AgentInfo>(R"(["a","A",null,"acp",true,null,null,[],"",null,null,null,null,[],1])").ok());
  // An empty object is not the same as null: `install` becomes set, with nothing in it, and is
  // written back as `{}`.
  auto install = codec::from_json<AgentInfo>(R"({"id": "a", "available": true, "install": {}})");
  ASSERT_TRUE(install.ok());
  EXPECT_EQ(*codec::to_json(*install),
            R"({"id":"a","name":"","protocol":"","available":true,"features":[],"install":{}})");
  EXPECT_FALSE(codec::from_json<InstallInfo>(R"([null,null,null,null,null,null,null,null])").ok());
}

}  // namespace
}  // namespace zorbel
