/*
 * Checks the device filter, the order of the entries and the name lookup on four bots and two
 * groups whose devices are absent, "dev" or "Dev".
 */
#include "desktop/surfaces/bind_targets.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

core::Bot bot(std::string id, std::optional<std::string> device) {
  core::Bot b;
  b.id = id;
  b.name = "Bot " + id;
  b.device = std::move(device);
  return b;
}

core::Group group(std::string id, std::optional<std::string> device) {
  core::Group g;
  g.id = id;
  g.name = "Group " + id;
  g.device = std::move(device);
  return g;
}

TEST(BindTargets, DeviceMatchesExactlyBotsBeforeGroups) {
  const std::vector<core::Bot> bots = {bot("a", std::nullopt), bot("b", "dev"), bot("c", "Dev"),
                                       bot("d", std::nullopt)};
  const std::vector<core::Group> groups = {group("g", "dev"), group("h", std::nullopt)};
  using T = std::vector<BindTarget>;
  // An absent device selects only the records without one: a and d in their given order, then
  // group h.
  EXPECT_EQ(device_bind_targets(bots, groups, std::nullopt),
            (T{{"bot", "a", "Bot a"}, {"bot", "d", "Bot d"}, {"group", "h", "Group h"}}));
  const auto dev = device_bind_targets(bots, groups, std::string("dev"));
  EXPECT_EQ(dev, (T{{"bot", "b", "Bot b"}, {"group", "g", "Group g"}}));
  EXPECT_EQ(bind_target_name(dev, "group", "g"), std::optional<std::string>("Group g"));
  // The id g is among the targets, but as a group, so asking for a bot finds nothing.
  EXPECT_FALSE(bind_target_name(dev, "bot", "g"));
  // A device that no bot names gives an empty list.
  EXPECT_TRUE(device_bot_targets(bots, std::string("other")).empty());
}

}  // namespace
}  // namespace mirvane::desktop
