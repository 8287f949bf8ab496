#include "core/model/themes/themes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace mirvane::core {
namespace {

TEST(Themes, ParseColor) {
  struct Row {
    const char* text;
    std::optional<Color> want;
  };
  const Row rows[] = {
      {"#fff", Color{1, 1, 1, 1}},
      {"#ffffff", Color{1, 1, 1, 1}},
      {"#ffffff80", Color{1, 1, 1, 128 / 255.0f}},
      {"#abc", Color{0xaa / 255.0f, 0xbb / 255.0f, 0xcc / 255.0f, 1}},
      {"#AbC", Color{0xaa / 255.0f, 0xbb / 255.0f, 0xcc / 255.0f, 1}},
      {"  #0a84ff\t", Color{10 / 255.0f, 132 / 255.0f, 1, 1}},
      {"\u3000#000\u3000", Color{0, 0, 0, 1}},
      {"#ffff", std::nullopt},
      {"#ggg", std::nullopt},
      {"#", std::nullopt},
      {"#ff\u00e9", std::nullopt},  // a non-ASCII character
      {"#12345", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"rgba(10, 132, 255, 0.14)", Color{10 / 255.0f, 132 / 255.0f, 1, 0.14f}},
      {"rgb(10, 132, 255, 0.5)", Color{10 / 255.0f, 132 / 255.0f, 1, 0.5f}},
      {"rgba(1,2,3)", Color{1 / 255.0f, 2 / 255.0f, 3 / 255.0f, 1}},
      {"rgb(255, red, 0, 128)", Color{1, 0, 128 / 255.0f, 1}},
      {"rgb(300, -5, 0)", Color{300 / 255.0f, -5 / 255.0f, 0, 1}},  // not clamped
      {"rgb(1,2)", std::nullopt},
      {"rgb(1,2,3,4,5)", std::nullopt},
      {"RGB(1,2,3)", std::nullopt},
      {"rgb(1,2,3", std::nullopt},
      {"rgb (1,2,3)", std::nullopt},
      {"red", std::nullopt},
  };
  for (const Row& r : rows) {
    auto got = theme_parse_color(r.text);
    ASSERT_EQ(got.has_value(), r.want.has_value()) << r.text;
    if (!got) continue;
    EXPECT_FLOAT_EQ(got->r, r.want->r) << r.text;
    EXPECT_FLOAT_EQ(got->g, r.want->g) << r.text;
    EXPECT_FLOAT_EQ(got->b, r.want->b) << r.text;
    EXPECT_FLOAT_EQ(got->a, r.want->a) << r.text;
  }
}

TEST(Themes, BuiltinThemesAreWellFormed) {
  auto themes = builtin_themes();
  ASSERT_EQ(themes.size(), 13u);
  std::set<std::string_view> ids;
  int with_palette = 0, without_deep = 0;
  for (const auto& t : themes) {
    EXPECT_TRUE(ids.insert(t.id).second) << t.id;
    EXPECT_EQ(theme_by_id(t.id), &t);
    for (auto c : {t.shade1, t.shade2, t.shade3, t.shade4, t.text, t.muted_text, t.accent,
                   t.accent_soft, t.caret})
      EXPECT_TRUE(theme_parse_color(c)) << t.id << " " << c;
    if (t.deep_background) EXPECT_TRUE(theme_parse_color(*t.deep_background)) << t.id;
    else ++without_deep;
    if (t.terminal_palette) {
      ++with_palette;
      for (auto c : *t.terminal_palette) EXPECT_TRUE(theme_parse_color(c)) << t.id << " " << c;
    }
  }
  EXPECT_EQ(with_palette, 7);
  EXPECT_EQ(without_deep, 4);
  EXPECT_EQ(themes.front().id, "codex");
  EXPECT_FALSE(themes.front().dark);
  ASSERT_TRUE(theme_by_id("gruvbox"));
  EXPECT_EQ(theme_by_id("gruvbox")->name, "Gruvbox Dark");
  EXPECT_EQ((*theme_by_id("phosphor")->terminal_palette)[15], "#eafff2");
  EXPECT_EQ(theme_by_id("Gruvbox"), nullptr);
  EXPECT_EQ(theme_by_id("solarized-light"), nullptr);
}

}  // namespace
}  // namespace mirvane::core
