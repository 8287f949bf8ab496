/*
 * Checks how icons are looked up, thinned and drawn. The first two tests compare served paths and
 * text; the last renders each icon both with the kit's own SVG code and with the rsvg-convert
 * program, then compares the two pictures' alpha pixel by pixel. That program must be installed,
 * since a failed run fails the test.
 */
#include "desktop/kit/desktop_assets.h"

#include "desktop/kit/kit_test_app.h"
#include "desktop/kit/svg_image.h"
#include "temp_home.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace mirvane::desktop {
namespace {

TEST(DesktopAssets, ServesTheEmbeddedIconsWithThinStrokes) {
  auto empty = DesktopAssets::load("");
  ASSERT_TRUE(empty.ok());
  // An empty path is a success that holds no asset, unlike the unknown path below, which is an
  // error.
  EXPECT_FALSE(*empty);

  auto unknown = DesktopAssets::load("icons/no-such.svg");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().message(), "could not find asset at path \"icons/no-such.svg\"");

  // The backslash spelling must reach the same entry as the first path.
  for (const char* path : {"icons/copy.svg", "icons\\copy.svg", "icons/check.svg"}) {
    auto svg = DesktopAssets::load(path);
    ASSERT_TRUE(svg.ok() && *svg) << path;
    EXPECT_NE((*svg)->find("stroke-width=\"1.75\""), std::string::npos) << path;
    EXPECT_EQ((*svg)->find("stroke-width=\"2\""), std::string::npos) << path;
  }
  const auto icons = DesktopAssets::list("icons/");
  EXPECT_NE(std::find(icons.begin(), icons.end(), "icons/copy.svg"), icons.end());
  EXPECT_NE(std::find(icons.begin(), icons.end(), "icons/check.svg"), icons.end());
  EXPECT_TRUE(DesktopAssets::list("fonts/").empty());
}

TEST(DesktopAssets, ThinsOnlyTheExactTwoUnitStrokeOfSvgs) {
  const std::string three = "<a stroke-width=\"2\"/><b stroke-width=\"2\"/><c stroke-width=\"2\"/>";
  struct Case {
    std::string path;
    std::string in;
    std::string out;
  };
  // Three strokes show that every match is replaced, not just the first. The other rows must come
  // back unchanged: an upper-case extension, a width that merely begins with 2, a byte that is
  // never valid in UTF-8, and another file type.
  const Case cases[] = {
      {"icons/x.svg", three,
       "<a stroke-width=\"1.75\"/><b stroke-width=\"1.75\"/><c stroke-width=\"1.75\"/>"},
      {"icons/x.SVG", three, three},
      {"icons/x.svg", "<a stroke-width=\"2.5\"/>", "<a stroke-width=\"2.5\"/>"},
      {"icons/x.svg", "\xff<a stroke-width=\"2\"/>", "\xff<a stroke-width=\"2\"/>"},
      {"icons/x.png", three, three},
  };
  for (const auto& c : cases) EXPECT_EQ(thinned_asset(c.path, c.in), c.out) << c.path << " " << c.in;
}

TEST(DesktopAssets, QtSvgDrawsAnIconAsLibrsvgDoes) {
  testing::offscreen_app();
  mirvane::testing::TempDir dir;
  for (const char* name : {"copy", "check"}) {
    auto svg = kit_icon_svg(name, "#000000");
    ASSERT_TRUE(svg) << name;
    EXPECT_EQ(svg->find("currentColor"), std::string::npos);
    const auto svg_path = dir.path() / (std::string(name) + ".svg");
    const auto png_path = dir.path() / (std::string(name) + ".png");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the converter reads it.
    std::ofstream(svg_path) << *svg;
    platform::ProcessSetup setup;
    setup.argv = {"rsvg-convert", "-w", "48", "-h", "48", "-o", png_path.string(), svg_path.string()};
    auto ran = platform::run_capture(setup);
    ASSERT_TRUE(ran.ok() && ran->status.code == 0) << name;
    QImage reference(QString::fromStdString(png_path.string()));
    ASSERT_FALSE(reference.isNull());
    // Both images get the same format, so that their pixels can be read alike below.
    reference = reference.convertToFormat(QImage::Format_ARGB32);
    const QImage ours = render_svg(*make_svg_image(*svg), QSize(48, 48)).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(ours.size(), reference.size());
    // Anti-aliasing differs between the two renderers at the edges only.
    long total = 0;
    int far = 0;
    int inked = 0;
    for (int y = 0; y < 48; ++y) {
      for (int x = 0; x < 48; ++x) {
        // Comparing alpha alone measures the shape that was drawn, whatever its colour.
        const int a = qAlpha(ours.pixel(x, y));
        const int b = qAlpha(reference.pixel(x, y));
        total += std::abs(a - b);
        if (std::abs(a - b) > 96) ++far;
        if (b > 128) ++inked;
      }
    }
    // Guards against a blank reference, which an equally blank drawing would match perfectly.
    EXPECT_GT(inked, 40) << name;
    // The mean difference over 2304 pixels must stay under 12 of 255, so the total must be below
    // 27648. The next check limits strong differences to 47 pixels, which a low mean could
    // otherwise hide.
    EXPECT_LT(total / (48.0 * 48.0), 12.0) << name;
    EXPECT_LT(far, 48) << name;
  }
}

}  // namespace
}  // namespace mirvane::desktop
