/*
 * Checks that a prefs object is applied key by key to preferences already in memory. The steps
 * share one Prefs, so later checks see what earlier ones left behind, including the keys applied
 * before a failure.
 */
#include "core/model/desktop_core/prefs_value.h"

#include "base/codec/codec.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

namespace codec = base::codec;

// Takes the parsed value without checking it, so the text passed must be valid JSON.
base::Status apply(Prefs& p, const char* json) {
  return prefs_from_value(p, codec::parse_value(json).value());
}

TEST(PrefsFromValue, AppliesKeyByKeyAndStopsAtTheFirstBadOne) {
  // project_sort is given as an object with one null member, a second accepted form of the plain
  // name "name".
  Prefs p;
  p.theme = "dark";
  auto first = apply(p, R"({"agent":"codex","sidebar_layout":"left","project_sort":{"name":null},
      "tabs":[{"tabs":[null,7,null],"active":1}],"remote_dirs":{"d":"/x"},"unknown":1})");
  ASSERT_TRUE(first.ok()) << first.error().message();
  EXPECT_EQ(p.agent, "codex");
  EXPECT_EQ(p.theme, "dark");  // absent: unchanged
  EXPECT_EQ(p.sidebar_layout, SidebarLayout::Left);
  EXPECT_EQ(p.project_sort, ProjectSort::Name);
  ASSERT_EQ(p.tabs.size(), 1u);
  EXPECT_EQ(p.tabs[0].tabs, (std::vector<std::optional<uint64_t>>{std::nullopt, 7, std::nullopt}));
  EXPECT_EQ(p.remote_dirs.at("d"), "/x");

  // `access` fails: the keys before it are applied, those after it are not.
  auto r = apply(p, R"({"agent":"claude","access":null,"theme":"light"})");
  // theme was "dark" before this call and must remain so, as access comes earlier in the reader's
  // order.
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "invalid type: null, expected a string");
  EXPECT_EQ(p.agent, "claude");
  EXPECT_EQ(p.theme, "dark");

  // Enum names are matched by case: "name" is accepted above, "Name" is not.
  EXPECT_FALSE(apply(p, R"({"project_sort":"Name"})").ok());
  // A tab set: `project` and `workspace` may be missing from an object, but
  // not from the array form; `active` is required.
  auto three = apply(p, R"({"tabs":[[null,null,[]]]})");
  ASSERT_FALSE(three.ok());
  EXPECT_EQ(three.error().message(), "invalid length 3, expected struct TabSet with 4 elements");
  auto no_active = apply(p, R"({"tabs":[{"tabs":[]}]})");
  ASSERT_FALSE(no_active.ok());
  EXPECT_EQ(no_active.error().message(), "missing field `active`");
  EXPECT_FALSE(apply(p, R"({"tabs":[{"tabs":["x"],"active":0}]})").ok());
  // 300 fits the 32-bit field but exceeds the font size limit of 255.
  EXPECT_FALSE(apply(p, R"({"typography":{"size":300}})").ok());
  EXPECT_FALSE(apply(p, R"({"sidebar_usage":1})").ok());
  EXPECT_FALSE(apply(p, R"([])").ok());

  ASSERT_TRUE(apply(p, R"({"sidebar_tabs":{"projects":false,"chats":false,"bots":false,"terminal":false}})").ok());
  // Only projects is switched back on; the other tabs stay hidden as asked.
  EXPECT_TRUE(p.sidebar_tabs.projects);
  EXPECT_FALSE(p.sidebar_tabs.chats);
}

}  // namespace
}  // namespace mirvane::core
