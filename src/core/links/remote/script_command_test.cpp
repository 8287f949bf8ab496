#include "core/links/remote/script_command.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

namespace codec = base::codec;

TEST(ScriptCommandReply, SingleMember) {
  for (const char* cmd : {"curl -fsSL https://x/install.sh | sh -s -- --pair AB12", "", "iwr \"x\" | iex"}) {
    auto v = codec::to_value(ScriptCommand{cmd});
    ASSERT_TRUE(v.ok());
    ASSERT_TRUE(v->is_object());
    ASSERT_EQ(v->as_object().size(), 1u);
    EXPECT_EQ(v->as_object()[0].key, "command");
    EXPECT_EQ(*v->find("command"), codec::Value(cmd));
  }
  EXPECT_EQ(*codec::to_json(ScriptCommand{"a \"b\""}), R"({"command":"a \"b\""})");
}

}  // namespace
}  // namespace mirvane::core
