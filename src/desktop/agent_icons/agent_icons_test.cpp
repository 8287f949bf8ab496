#include "desktop/agent_icons/agent_icons.h"

#include "desktop/agent_icons/agent_logo.h"
#include "offscreen_app.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QWidget>

#include <fstream>
#include <memory>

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
  // Until decoded: the built-in icon (the pool may have decoded it before
  // the call returned, and then told the views).
  const QImage first = icons.icon("claude", 32, false, 1.0, muted).toImage();
  EXPECT_TRUE(first == builtin || ready.count() >= 1);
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

// The label every view shows draws itself again on each decoded picture:
// one drawn while its agent had no picture turns to the picture chosen
// later, once a decode tells the views; it keeps it when the icons go first.
TEST(AgentIcons, TheLabelDrawsItselfAgainWhenAPictureIsDecoded) {
  testing::OffscreenApp app;
  testing::TempDir dir;
  const fs::path folder = dir.path() / "agent-icons";
  QImage green(20, 20, QImage::Format_ARGB32);
  green.fill(Qt::green);
  const fs::path source = dir.path() / "green.png";
  ASSERT_TRUE(green.save(QString::fromStdString(source.string())));

  AgentPictures pictures(folder);
  SvgRenderCache renders;
  const QColor muted(120, 120, 120);
  auto icons = std::make_unique<AgentIcons>(pictures, renders);
  QWidget parent;
  QLabel* label = agent_icon_label(*icons, "gemini", 18, true, 2.0, muted, &parent);
  QLabel* plain = agent_icon_label(*icons, "claude", 18, true, 2.0, muted, &parent);
  EXPECT_EQ(label->objectName(), "agent-icon");
  EXPECT_EQ(label->size(), QSize(18, 18));
  EXPECT_EQ(label->pixmap().toImage(), builtin_agent_icon(renders, "gemini", 18, true, 2.0, muted).toImage());

  ASSERT_TRUE(pictures.set("gemini", source, 1).ok());
  // Another view asks for the picture at its own size: its decode redraws both.
  QLabel* other = agent_icon_label(*icons, "gemini", 30, true, 1.0, muted, &parent);
  auto green_middle = [](const QLabel* l) {
    const QImage shown = l->pixmap().toImage();
    return !shown.isNull() && shown.pixelColor(shown.width() / 2, shown.height() / 2).rgb() == QColor(Qt::green).rgb();
  };
  ASSERT_TRUE(testing::ui_eventually([&] { return green_middle(label) && green_middle(other); }));
  EXPECT_EQ(label->pixmap().size(), QSize(36, 36));
  EXPECT_EQ(label->pixmap().devicePixelRatio(), 2.0);
  EXPECT_EQ(plain->pixmap().toImage(), builtin_agent_icon(renders, "claude", 18, true, 2.0, muted).toImage());
  icons.reset();
  EXPECT_TRUE(green_middle(label));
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
