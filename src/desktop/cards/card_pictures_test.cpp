#include "desktop/cards/card_pictures.h"
#include "held_queues.h"

#include <gtest/gtest.h>

#include <deque>

namespace mirvane::desktop {

// The views draw a decoded Qt image; the table only holds what the
// renderer made, so this program's stands for it.
struct DecodedPicture {
  int id = 0;
};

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

// The decoded pictures the renderer made stay in the table within its byte
// budget, the newest first; an older one keeps its file only.
TEST(CardPictures, KeepsTheNewestDecodedPicturesWithinItsBudget) {
  Queues q;
  auto render = [](const std::string& svg, float) -> std::optional<CardPictures::Rendered> {
    const int id = std::stoi(svg);
    return CardPictures::Rendered(svg + ".png", std::make_shared<const DecodedPicture>(DecodedPicture{id}),
                                  std::size_t(100) * id);
  };
  CardPictures pictures(q.runner(), q.post(), render, nullptr, 8, 500);
  for (const char* svg : {"1", "2", "3"}) pictures.get(svg, 1);
  // 100 + 200 + 300 bytes: the first goes, the budget holds the others.
  q.run_all();
  const auto one = pictures.find("1", 1), two = pictures.find("2", 1), three = pictures.find("3", 1);
  ASSERT_TRUE(one && two && three);
  EXPECT_EQ(one->state, CardPictures::State::ready);
  EXPECT_EQ(one->path, "1.png");
  EXPECT_EQ(one->decoded, nullptr);
  ASSERT_NE(two->decoded, nullptr);
  EXPECT_EQ(two->decoded->id, 2);
  ASSERT_NE(three->decoded, nullptr);
  EXPECT_EQ(three->decoded->id, 3);
  // One larger than the whole budget is kept while it is the newest.
  pictures.get("9", 1);
  q.run_all();
  ASSERT_NE(pictures.find("9", 1)->decoded, nullptr);
  EXPECT_EQ(pictures.find("2", 1)->decoded, nullptr);
  EXPECT_EQ(pictures.find("3", 1)->decoded, nullptr);
  // Looking a picture up starts no job.
  EXPECT_FALSE(pictures.find("4", 1));
  EXPECT_TRUE(q.jobs.empty());
}

}  // namespace
}  // namespace mirvane::desktop
