#include "desktop/projects/avatars.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

TEST(ProjectEmoji, TheTenChoicesInOrder) {
  const auto& e = project_emoji_choices();
  EXPECT_EQ(e[0], "📁");
  EXPECT_EQ(e[3], "\xF0\x9F\x9B\xA0\xEF\xB8\x8F");  // U+1F6E0 U+FE0F
  EXPECT_EQ(e[3].size(), 7u);
  EXPECT_EQ(e[9], "💡");
  for (size_t i = 0; i < e.size(); ++i) {
    if (i != 3) {
      EXPECT_LE(e[i].size(), 4u) << i;
    }
  }
}

TEST(WorkspaceAvatar, EmojiOrInitial) {
  struct Case {
    std::optional<std::string> icon;
    std::string title, text;
    bool tile;
  };
  const std::vector<Case> cases = {
      {std::string(""), "beta", "B", true},
      {std::nullopt, "   beta", "B", true},
      {std::nullopt, "éclair", "É", true},
      {std::nullopt, "straße", "S", true},
      {std::nullopt, "ßeta", "SS", true},
      {std::nullopt, "🚀 launch", "🚀", true},
      {std::nullopt, " \t ", "?", true},
      {std::nullopt, "", "?", true},
      {std::string("\U0001F5A5\uFE0F"), "ignored", "\U0001F5A5\uFE0F", false},
      {std::string(" 🎨 "), "x", " 🎨 ", false},
  };
  for (const Case& c : cases) {
    const AvatarLook look = workspace_avatar_look(c.icon, c.title, 18);
    EXPECT_EQ(look.text, c.text) << c.title;
    EXPECT_EQ(look.tile, c.tile) << c.title;
    EXPECT_FLOAT_EQ(look.text_size, c.tile ? 9.9f : 14.04f) << c.title;
    EXPECT_FLOAT_EQ(look.radius, c.tile ? 4.5f : 0.0f) << c.title;
  }
}

}  // namespace
}  // namespace mirvane::desktop
