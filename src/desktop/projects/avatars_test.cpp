/*
 * Pins the avatar rules with fixed inputs: emoji order and encoding, the choice between emoji and
 * initial, project initials, hue, box sizes and the limit on stored icons. The tests call the
 * functions directly and need no window.
 */
#include "desktop/projects/avatars.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

TEST(ProjectEmoji, TheTenChoicesInOrder) {
  const auto& e = project_emoji_choices();
  EXPECT_EQ(e[0], "📁");
  EXPECT_EQ(e[3], "\xF0\x9F\x9B\xA0\xEF\xB8\x8F");  // U+1F6E0 U+FE0F
  // Four bytes for U+1F6E0 and three for U+FE0F.
  EXPECT_EQ(e[3].size(), 7u);
  EXPECT_EQ(e[9], "💡");
  for (size_t i = 0; i < e.size(); ++i) {
    if (i != 3) {
      // One code point takes at most four bytes, so a stray variation selector, three bytes more,
      // would show here.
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
  // An empty icon counts as none, while an icon with spaces around it is kept untrimmed.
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
    // At size 18 the initial is 0.55 × 18 = 9.9 and the emoji 0.78 × 18 = 14.04; the tile's radius
    // is 0.25 × 18 = 4.5.
    EXPECT_FLOAT_EQ(look.text_size, c.tile ? 9.9f : 14.04f) << c.title;
    EXPECT_FLOAT_EQ(look.radius, c.tile ? 4.5f : 0.0f) << c.title;
  }
}

TEST(ProjectAvatar, InitialsHueAndBox) {
  for (auto [name, initials] : std::vector<std::pair<const char*, const char*>>{
           {"mirvane", "ME"}, {"my-app", "MA"}, {"my app", "MA"}, {"a1", "A1"}, {"--", "?"}, {"", "?"},
           {"++", "?"}, {"x", "X"}, {"ßeta", "SSA"}, {"über_cool.tool", "ÜC"}, {"  _.  ", "?"}})
    EXPECT_EQ(project_avatar_initials(name), initials) << name;
  EXPECT_EQ(project_avatar_hue(""), 61u);
  // FNV-1a of "a" is 0xE40C292C.
  EXPECT_EQ(project_avatar_hue("a"), 0xE40C292Cu % 360);
  EXPECT_EQ(project_avatar_hue("mirvane"), project_avatar_hue("mirvane"));
  EXPECT_NE(project_avatar_hue("mirvane"), project_avatar_hue("mirvano"));

  // 1.55 × 16 = 24.8, whose 0.23 share of about 5.7 is capped at 5.
  auto b = project_avatar_box(16, std::nullopt);
  EXPECT_FLOAT_EQ(b.edge, 24.8f);
  EXPECT_FLOAT_EQ(b.radius, 5);
  // 1.55 × 10 = 15.5 is raised to 18, and 0.23 × 18 = 4.14 stays under the cap.
  b = project_avatar_box(10, std::nullopt);
  EXPECT_FLOAT_EQ(b.edge, 18);
  EXPECT_FLOAT_EQ(b.radius, 4.14f);
  EXPECT_FLOAT_EQ(project_avatar_box(10, 2.0f).edge, 20);
}

TEST(ProjectAvatar, StoredIconsAreBoundedBeforeDecoding) {
  EXPECT_EQ(project_icon_png_bytes("iVBORw=="), std::string("\x89PNG", 4));
  EXPECT_FALSE(project_icon_png_bytes("iVBORw"));      // padding missing
  EXPECT_FALSE(project_icon_png_bytes("iVB ORw=="));   // not the alphabet
  // 65,540 is a multiple of four, so the text is well-formed Base64 and only its length refuses
  // it; 65,536 is still accepted.
  EXPECT_FALSE(project_icon_png_bytes(std::string(65540, 'A')));
  EXPECT_TRUE(project_icon_png_bytes(std::string(65536, 'A')));
}

}  // namespace
}  // namespace mirvane::desktop
