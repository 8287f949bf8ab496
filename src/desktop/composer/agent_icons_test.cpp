#include "desktop/composer/agent_icons.h"

#include "desktop/composer/agent_logo.h"
#include "offscreen_app.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <fstream>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;

// A chosen picture replaces the built-in icon once decoded, cropped to
// cover the rounded square; one that does not read keeps the built-in one.
TEST(AgentIcons, AChosenPictureShowsOnceDecodedAndABrokenOneNever) {
  testing::OffscreenApp app;
  testing::TempDir dir;
  const fs::path folder = dir.path() / "agent-icons";
  fs::create_directories(folder);
  // A wide picture: red left half, blue right half.
  QImage wide(80, 40, QImage::Format_ARGB32);
  wide.fill(Qt::red);
  for (int y = 0; y < 40; ++y)
    for (int x = 40; x < 80; ++x) wide.setPixelColor(x, y, Qt::blue);
  ASSERT_TRUE(wide.save(QString::fromStdString((folder / "claude-1.png").string())));
  std::ofstream(folder / "codex-1.png") << "not a picture";

  AgentPictures pictures(folder);
  SvgRenderCache renders;
  AgentIcons icons(pictures, renders);
  QSignalSpy ready(&icons, &AgentIcons::picture_ready);
  const QColor muted(120, 120, 120);
  const QImage builtin = builtin_agent_icon(renders, "claude", 32, false, 1.0, muted).toImage();
  // Until decoded: the built-in icon.
  EXPECT_EQ(icons.icon("claude", 32, false, 1.0, muted).toImage(), builtin);
  ASSERT_TRUE(testing::ui_eventually([&] { return ready.count() >= 1; }));
  const QImage chosen = icons.icon("claude", 32, false, 1.0, muted).toImage();
  ASSERT_EQ(chosen.size(), QSize(32, 32));
  // Covered: the middle of the wide picture, both halves; corners rounded off.
  EXPECT_EQ(chosen.pixelColor(4, 16).rgb(), QColor(Qt::red).rgb());
  EXPECT_EQ(chosen.pixelColor(28, 16).rgb(), QColor(Qt::blue).rgb());
  EXPECT_EQ(chosen.pixelColor(0, 0).alpha(), 0);

  const QImage codex_builtin = builtin_agent_icon(renders, "codex", 32, false, 1.0, muted).toImage();
  (void)icons.icon("codex", 32, false, 1.0, muted);
  ASSERT_TRUE(testing::ui_eventually([&] { return ready.count() >= 2; }));
  EXPECT_EQ(icons.icon("codex", 32, false, 1.0, muted).toImage(), codex_builtin);
  // Without a chosen picture: the built-in icon at once.
  EXPECT_EQ(icons.icon("gemini", 32, false, 1.0, muted).toImage(),
            builtin_agent_icon(renders, "gemini", 32, false, 1.0, muted).toImage());
}

TEST(AgentIcons, DecodingCoversTheSquare) {
  testing::TempDir dir;
  EXPECT_TRUE(decode_agent_picture(dir.path() / "none.png", 16).isNull());
  QImage tall(10, 50, QImage::Format_ARGB32);
  tall.fill(Qt::green);
  const fs::path p = dir.path() / "tall.png";
  ASSERT_TRUE(tall.save(QString::fromStdString(p.string())));
  const QImage out = decode_agent_picture(p, 16);
  EXPECT_EQ(out.size(), QSize(16, 16));
}

}  // namespace
}  // namespace mirvane::desktop
