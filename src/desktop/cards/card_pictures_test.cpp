#include "desktop/cards/card_pictures.h"
#include "held_queues.h"

#include <gtest/gtest.h>

#include <deque>

namespace mirvane::desktop {
namespace {

using Queues = mirvane::testing::HeldQueues;

TEST(CardPictures, OneJobPerPictureWithAPlaceholderMeanwhile) {
  Queues q;
  int renders = 0, changes = 0;
  CardPictures pictures(
      q.runner(), q.post(),
      [&](const std::string& svg, float scale) -> std::optional<std::filesystem::path> {
        ++renders;
        if (svg == "bad") return std::nullopt;
        return std::filesystem::path(svg + "@" + std::to_string(static_cast<int>(scale)) + ".png");
      },
      [&] { ++changes; });
  EXPECT_EQ(pictures.get("a", 2.0f).state, CardPictures::State::pending);
  EXPECT_EQ(pictures.get("a", 2.0f).state, CardPictures::State::pending);
  EXPECT_EQ(q.jobs.size(), 1u);  // drawn twice, rendered once
  pictures.get("a", 1.0f);
  pictures.get("bad", 2.0f);
  q.run_all();
  EXPECT_EQ(renders, 3);
  EXPECT_EQ(changes, 3);
  const auto a = pictures.get("a", 2.0f);
  EXPECT_EQ(a.state, CardPictures::State::ready);
  EXPECT_EQ(a.path, "a@2.png");
  EXPECT_EQ(pictures.get("a", 1.0f).path, "a@1.png");
  EXPECT_EQ(pictures.get("bad", 2.0f).state, CardPictures::State::failed);
  EXPECT_TRUE(q.jobs.empty());
}

TEST(CardPictures, BoundedAndSafeAfterTheOwnerIsGone) {
  Queues q;
  int changes = 0;
  auto render = [](const std::string& svg, float) -> std::optional<std::filesystem::path> {
    return std::filesystem::path(svg);
  };
  {
    CardPictures pictures(q.runner(), q.post(), render, [&] { ++changes; }, 2);
    pictures.get("1", 1);
    pictures.get("2", 1);
    pictures.get("3", 1);
    EXPECT_EQ(pictures.size(), 2u);
    q.run_all();  // the evicted picture's result is dropped
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(pictures.get("3", 1).state, CardPictures::State::ready);
    pictures.get("4", 1);
  }
  q.run_all();  // finishes after the cache was destroyed: no effect
  EXPECT_EQ(changes, 2);
}

}  // namespace
}  // namespace mirvane::desktop
