/*
 * Checks the helpers on small in-memory states built by `state_with`, with most cases aimed at the
 * edges: wrong JSON types, unknown ids, workspaces of another device, letter case and path
 * spelling.
 */
#include "core/hub/actor/hub_helpers.h"

#include "base/codec/codec.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

namespace codec = base::codec;

// Goes through `hub_state_new`, so the checks run on a state built from stored records rather than
// one filled in by hand.
HubState state_with(std::vector<Thread> threads, std::vector<Workspace> ws = {},
                    std::vector<Bot> bots = {}) {
  StoredState s;
  s.threads = std::move(threads);
  s.workspaces = std::move(ws);
  s.bots = std::move(bots);
  return hub_state_new(std::move(s));
}

TEST(HubHelpers, ParametersAndDefaults) {
  auto params = codec::parse_value(R"({"a":"x","n":1})").value();
  EXPECT_EQ(param_required_text(params, "a").value(), "x");
  EXPECT_EQ(param_required_text(params, "n").error().message(), "n is required");
  EXPECT_EQ(param_required_text(params, "z").error().message(), "z is required");
  EXPECT_FALSE(param_optional_text(codec::Value(uint64_t{3})).ok());
  EXPECT_EQ(param_optional_text(codec::Value()).value(), std::nullopt);
  // A boolean fails the string read, and that failure is what brings in the fallback "d".
  EXPECT_EQ(text_or_default(param_optional_text(codec::Value(true)), "d"), "d");
  EXPECT_EQ(none_if_default("default"), std::nullopt);
  // The match is case-sensitive, so a capital D keeps the text.
  EXPECT_EQ(none_if_default("Default"), "Default");
  EXPECT_EQ(none_if_default(std::nullopt), std::nullopt);
  auto id = new_uuid_text();
  EXPECT_EQ(id.size(), 36u);
  // Index 14 is the version digit: 8 hex digits, a hyphen, 4 digits and another hyphen come before
  // it.
  EXPECT_EQ(id[14], '4');
}

TEST(HubHelpers, ChecksAgainstTheState) {
  Thread ro;
  ro.id = 1;
  ro.access = AccessLevel::read_only;
  Thread full;
  full.id = 2;
  full.access = AccessLevel::full;
  Workspace local{"w1", "Here"};
  Workspace remote{"w2", "There"};
  remote.device = "peer:x";
  auto s = state_with({ro, full}, {local, remote},
                      {Bot{.id = "b1", .name = "helper"}, Bot{.id = "b2", .name = "Äbc"}});
  EXPECT_EQ(check_thread_writable(1, s).error().message(), "this thread is read only");
  EXPECT_TRUE(check_thread_writable(2, s).ok());
  // Thread 99 does not exist, and a missing thread is not treated as read only.
  EXPECT_TRUE(check_thread_writable(99, s).ok());
  EXPECT_TRUE(check_thread_writable(std::nullopt, s).ok());
  EXPECT_EQ(local_workspace_or_none("w1", s), "w1");
  EXPECT_EQ(local_workspace_or_none("w2", s), std::nullopt);
  EXPECT_FALSE(workspace_id_free(s, "w1"));
  // "w2" exists but belongs to "peer:x", so for this device the id is still free.
  EXPECT_TRUE(workspace_id_free(s, "w2"));
  auto found = find_bot_by_name(std::nullopt, s, "HELPER");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->id, "b1");
  // "Äbc" and "äbc" differ in a letter outside ASCII, which the comparison does not fold, while
  // "HELPER" above matches "helper".
  EXPECT_FALSE(find_bot_by_name(std::nullopt, s, "äbc").has_value());
  EXPECT_FALSE(find_bot_by_name(std::nullopt, s, "helpe").has_value());
}

TEST(HubHelpers, ProjectListsCompareNormalised) {
  using P = std::vector<std::filesystem::path>;
  // A trailing slash, a doubled slash and a "." segment all vanish in normalisation; the next case
  // shows that letter case does not.
  EXPECT_TRUE(project_lists_equal(P{"/a/b/", "/c/./d"}, P{"/a//b", "/c/d"}));
  EXPECT_FALSE(project_lists_equal(P{"/a/b", "/c"}, P{"/a/b", "/C"}));
  EXPECT_FALSE(project_lists_equal(P{"/a"}, P{"/a", "/b"}));
  std::deque<PendingPrompt> pending(1);
  pending[0].turn_id = "t1";
  EXPECT_TRUE(pending_has_turn(pending, "t1"));
  EXPECT_FALSE(pending_has_turn(pending, "t2"));
  std::deque<EndedTurn> ended{{"e1", std::nullopt, std::nullopt}};
  EXPECT_TRUE(ended_has_turn(ended, "e1"));
}

}  // namespace
}  // namespace mirvane::core
