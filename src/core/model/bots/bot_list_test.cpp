// Reading the stored bot and group lists: records that do not read are
// skipped, a bot is found by its id among them.
#include "core/model/bots/bot_list.h"

#include "base/codec/codec.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

namespace codec = base::codec;

codec::Value bot_record(const std::string& id, const std::string& name) {
  return codec::parse_value(R"({"id":")" + id + R"(","name":")" + name +
                            R"(","avatar":"a","agent":"claude","access":"edit","created_at":1})")
      .value();
}

std::vector<codec::Value> stored_bots() {
  return {bot_record("bot_a", "Ada"),
          // Has the id looked for, but is not a bot record: skipped.
          codec::parse_value(R"({"id":"bot_b","name":"Broken"})").value(), bot_record("bot_b", "Bea"),
          codec::Value(std::string("not an object"))};
}

TEST(BotList, ReadsTheBotsThatReadInListOrder) {
  std::vector<std::string> names;
  for (const Bot& b : bots_of_records(stored_bots())) names.push_back(b.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Ada", "Bea"}));
}

TEST(BotList, FindsTheFirstReadableBotWithTheId) {
  struct Case {
    std::string id;
    std::optional<std::string> name;
  };
  for (const Case& c : std::vector<Case>{{"bot_a", "Ada"}, {"bot_b", "Bea"}, {"bot_c", std::nullopt}, {"", std::nullopt}}) {
    auto found = bot_of_records(stored_bots(), c.id);
    EXPECT_EQ(found ? std::optional<std::string>(found->name) : std::nullopt, c.name) << c.id;
  }
}

TEST(BotList, ReadsTheGroupsThatRead) {
  std::vector<codec::Value> groups = {
      codec::parse_value(R"({"id":"grp_1","name":"Team","bots":["bot_a"],"created_at":1})").value(),
      codec::parse_value(R"({"id":"grp_2","name":"No members"})").value()};
  auto read = groups_of_records(groups);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].id, "grp_1");
  EXPECT_EQ(read[0].bots, (std::vector<std::string>{"bot_a"}));
}

}  // namespace
}  // namespace mirvane::core
