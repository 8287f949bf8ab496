/*
 * Checks the built-in agent pictures on two levels: first the decision alone (kind, plate, colour
 * or letter), which needs no application object, then the painted pixmaps, which run under an
 * offscreen one. The pixel checks read single points whose colour follows from the plate's inset,
 * or search for a colour within a small tolerance.
 */
#include "desktop/agent_icons/agent_logo.h"

#include "offscreen_app.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace mirvane::desktop {
namespace {

// Walks a table of ids in the light theme. The last three rows cover ids that match nothing: an
// unknown name, a path-like one and the empty one.
TEST(AgentLogo, EachKnownIdHasItsPicture) {
  struct Case {
    const char* id;
    AgentPictureKind kind;
    bool plate;
    const char* holds;  // in the SVG text, or the letter
  };
  const Case cases[] = {
      {"claude", AgentPictureKind::Mark, false, "fill=\"#D97757\""},
      {"gemini", AgentPictureKind::Mark, false, "fill=\"#8E75B2\""},
      {"kimi", AgentPictureKind::Mark, false, "fill=\"#18181b\""},
      {"pi", AgentPictureKind::Mark, false, "<title>Pi</title>"},
      // On the plate a mark is light.
      {"cursor", AgentPictureKind::Mark, true, "fill=\"#f4f4f5\""},
      {"opencode", AgentPictureKind::Mark, true, "fill=\"#f4f4f5\""},
      {"codex", AgentPictureKind::Lettermark, true, "C"},
      {"zari", AgentPictureKind::Lettermark, true, "Z"},
      {"droid", AgentPictureKind::Lettermark, true, "D"},
      {"kilocode", AgentPictureKind::Lettermark, true, "K"},
      {"antigravity", AgentPictureKind::Lettermark, true, "A"},
      {"zari_bot", AgentPictureKind::Mark, false, "#18181b"},
      {"my-agent", AgentPictureKind::Robot, false, ""},
      {"../claude", AgentPictureKind::Robot, false, ""},
      {"", AgentPictureKind::Robot, false, ""},
  };
  // Robot rows have nothing further to compare, so their `holds` stays empty.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const AgentPicture got = builtin_agent_picture(c.id, false);
    EXPECT_EQ(got.kind, c.kind);
    EXPECT_EQ(got.plate, c.plate);
    if (c.kind == AgentPictureKind::Mark) {
      EXPECT_NE(got.svg.find(c.holds), std::string::npos) << got.svg;
    }
    if (c.kind == AgentPictureKind::Lettermark) {
      EXPECT_EQ(got.letter, c.holds);
    }
  }
}

// The colour must change with the theme, and no "currentColor" may be left in the SVG, as that
// would leave the choice of colour to the renderer.
TEST(AgentLogo, ZariBotFollowsTheTheme) {
  const AgentPicture light = builtin_agent_picture("zari_bot", false);
  const AgentPicture dark = builtin_agent_picture("zari_bot", true);
  EXPECT_NE(light.svg.find("#18181b"), std::string::npos);
  EXPECT_NE(dark.svg.find("#f4f4f5"), std::string::npos);
  EXPECT_EQ(dark.svg.find("currentColor"), std::string::npos);
  // A black mark turns light on a dark theme.
  EXPECT_NE(builtin_agent_picture("kimi", true).svg.find("fill=\"#f4f4f5\""), std::string::npos);
}

// Draws one icon of each kind at 32 px and dpr 1, so that pixel positions equal logical ones.
TEST(AgentLogo, PixmapsOnThePlateOrFillingTheBox) {
  testing::OffscreenApp app;
  SvgRenderCache renders;
  const QColor muted(120, 120, 120);
  const QColor plate(36, 37, 40);
  // A profile shows its agent; a plate id is drawn on the dark plate, the
  // picture inset to 72 %.
  const QImage codex = builtin_agent_icon(renders, "codex-profile-work", 32, false, 1.0, muted).toImage();
  ASSERT_EQ(codex.size(), QSize(32, 32));
  // The picture starts 4.48 pixels down, so (16, 2) lies on the bare plate, inside its rounded
  // corners.
  EXPECT_EQ(codex.pixelColor(16, 2).rgb(), plate.rgb());
  const QImage claude = builtin_agent_icon(renders, "claude", 32, false, 1.0, muted).toImage();
  EXPECT_EQ(claude.pixelColor(0, 0).alpha(), 0);
  EXPECT_NE(claude.pixelColor(16, 2).rgb(), plate.rgb());
  // Some of the mark is drawn in its colour.
  bool orange = false;
  for (int y = 0; y < 32 && !orange; ++y)
    for (int x = 0; x < 32 && !orange; ++x) {
      const QColor c = claude.pixelColor(x, y);
      // Only nearly opaque pixels count, since blended edges shift the colour; red and green may
      // be off by 3 from #D97757.
      orange = c.alpha() > 200 && std::abs(c.red() - 0xD9) <= 3 && std::abs(c.green() - 0x77) <= 3;
    }
  EXPECT_TRUE(orange);
  // Any other id: the robot glyph in the muted colour, no plate.
  const QImage robot = builtin_agent_icon(renders, "my-agent", 32, false, 1.0, muted).toImage();
  ASSERT_FALSE(robot.isNull());
  bool grey = false;
  for (int y = 0; y < 32 && !grey; ++y)
    for (int x = 0; x < 32 && !grey; ++x) {
      const QColor c = robot.pixelColor(x, y);
      // The same search for the muted grey: red and blue within 3 of 120.
      grey = c.alpha() > 200 && std::abs(c.red() - 120) <= 3 && std::abs(c.blue() - 120) <= 3;
    }
  EXPECT_TRUE(grey);
  // The point that shows the plate for "codex" must not show it here.
  EXPECT_NE(robot.pixelColor(16, 2).rgb(), plate.rgb());
}

}  // namespace
}  // namespace mirvane::desktop
