/*
 * Checks the hub status entries and, beside them, how two lists of reasoning efforts are joined.
 * Both compare whole JSON texts, so key order counts as well as values.
 */
#include "zorbel/hub_status.h"

#include "base/codec/codec.h"
#include "zorbel/agents/reasoning_efforts.h"
#include "zorbel/base_names.h"

#include <gtest/gtest.h>

namespace zorbel {
namespace {

// Gathers the values into one array first, so an empty list reads as "[]".
std::string text_of(const std::vector<codec::Value>& values) {
  codec::Value arr = codec::Value::array();
  for (const auto& v : values) arr.push_back(v);
  return *codec::to_json(arr);
}

TEST(HubStatusEntries, AllLinksOrOnlyTheAskingHubs) {
  std::vector<HubLink> links = {
      {.url = "wss://hub.a/", .access = AccessLevel::full, .share_local = true, .transport = "ws"},
      {.url = "wss://hub.b/", .access = AccessLevel::read_only, .share_local = false, .transport = "http"},
  };
  // Only the second hub has a status, so the first must fall back to "starting".
  std::map<std::string, std::string> statuses = {{"wss://hub.b/", "connected"}};
  EXPECT_EQ(text_of(hub_status_entries(links, statuses, std::nullopt)),
            R"([{"url":"wss://hub.a/","status":"starting","access":"full","share_local":true,"transport":"ws"},)"
            R"({"url":"wss://hub.b/","status":"connected","access":"read_only","share_local":false,"transport":"http"}])");
  EXPECT_EQ(text_of(hub_status_entries(links, statuses, std::string("wss://hub.b/"))),
            R"([{"url":"wss://hub.b/","status":"connected","access":"read_only","share_local":false,"transport":"http"}])");
  // A requesting hub without a link gets an empty list, not the full one.
  EXPECT_EQ(text_of(hub_status_entries(links, statuses, std::string("wss://hub.c/"))), "[]");
}

// An object with `reasoningEffort` gives way to that member, whatever its type, as {"id":"high"}
// shows; other values pass unchanged, the first list before the second.
TEST(ReasoningEffortValues, NamesOrObjects) {
  auto first = codec::parse_value(R"(["low", {"reasoningEffort": "medium", "description": "x"}, {"other": 1}])");
  auto second = codec::parse_value(R"([{"reasoningEffort": {"id": "high"}}, 3])");
  ASSERT_TRUE(first.ok() && second.ok());
  auto got = reasoning_effort_values(first->as_array(), second->as_array());
  EXPECT_EQ(text_of(got), R"(["low","medium",{"other":1},{"id":"high"},3])");
  EXPECT_TRUE(reasoning_effort_values({}, {}).empty());
}

}  // namespace
}  // namespace zorbel
