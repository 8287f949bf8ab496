/*
 * Tests the SVG picture cache inside a temporary app home: file naming, reuse, size limits and
 * failures. Results are checked by loading the written PNG back and by looking at the cache
 * folder. A QGuiApplication is shared by the suite because the chart text needs one to be drawn.
 */
#include "core/model/images/svg_png_cache.h"

#include "core/model/ui_cards/chart_svg.h"
#include "core/model/ui_cards/svg_check.h"
#include "temp_home.h"

#include <QGuiApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <memory>

namespace mirvane::core {
namespace {

namespace fs = std::filesystem;

// Width and height equal the view box, so the expected pixel size is simply scale × these numbers.
// They are passed as text to reach the SVG unchanged.
std::string rect_svg(const std::string& w, const std::string& h) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h +
         "\" viewBox=\"0 0 " + w + " " + h + "\"><rect width=\"" + w + "\" height=\"" + h +
         "\" fill=\"#ff0000\"/></svg>";
}

class SvgPngCache : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "svg_png_cache_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QGuiApplication>(argc, argv);
  }
  static void TearDownTestSuite() { app_.reset(); }
  static std::unique_ptr<QGuiApplication> app_;
  // googletest builds a new fixture object for each test, so no test sees files cached by another.
  testing::TempHome home_;
};
std::unique_ptr<QGuiApplication> SvgPngCache::app_;

TEST_F(SvgPngCache, DrawsOncePerTextAndScale) {
  ChartCardData chart;
  chart.series.push_back({"s", {1, 3, 2}, std::nullopt});
  const std::string svg = chart_card_svg(chart, false);
  const auto one = cached_svg_png(svg, 1.0f);
  const auto two = cached_svg_png(svg, 2.0f);
  ASSERT_TRUE(one && two);
  EXPECT_NE(*one, *two);
  EXPECT_EQ(one->parent_path(), home_.home() / "ui-cache");
  const std::string name = two->filename().string();
  EXPECT_EQ(name.size(), 20u);
  // The first character that is not a hex digit is the dot, at index 16 after the 16 digits of the
  // key.
  EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), 16u);
  EXPECT_EQ(name.substr(16), ".png");
  // At scale 2 this means the chart's view box is 620x240.
  EXPECT_EQ(QImage(QString::fromStdString(two->string())).size(), QSize(1240, 480));
  // A file of the right name is used as it stands.
  fs::resize_file(*two, 3);
  // The file was cut to 3 bytes and is no longer a PNG. The same path comes back and the size
  // stays 3, so it was neither checked nor redrawn.
  EXPECT_EQ(cached_svg_png(svg, 2.0f), two);
  EXPECT_EQ(fs::file_size(*two), 3u);
  // The key covers the scale's bits: the framing byte and four bytes after the text.
  EXPECT_NE(svg_png_key(svg, 2.0f), svg_png_key(svg, 2.0000002f));
  EXPECT_NE(svg_png_key("ab", 1.0f), svg_png_key("a", 1.0f));
}

TEST_F(SvgPngCache, SizesAreHeldWithinBounds) {
  const auto wide = cached_svg_png(rect_svg("2000", "100"), 2.0f);
  ASSERT_TRUE(wide);
  const QImage stretched(QString::fromStdString(wide->string()));
  EXPECT_EQ(stretched.size(), QSize(2400, 200));
  // The bottom right pixel is red, so the drawing was stretched over the whole limited area and
  // not cut off or left short.
  EXPECT_TRUE(testing::near_colour(stretched.pixel(2399, 199), qRgb(0xff, 0, 0), 8));
  const auto tiny = cached_svg_png(rect_svg("0.2", "0.2"), 1.0f);
  ASSERT_TRUE(tiny);
  // 0.2 rounds to 0 and is raised to 1.
  EXPECT_EQ(QImage(QString::fromStdString(tiny->string())).size(), QSize(1, 1));
}

TEST_F(SvgPngCache, FailuresLeaveNoFile) {
  EXPECT_FALSE(cached_svg_png("<svg not closed", 1.0f));
  EXPECT_FALSE(cached_svg_png("", 1.0f));
  const std::string svg = rect_svg("10", "10");
  fs::create_directories(svg_png_path(svg, 1.0f));  // a folder where the file goes
  // A folder is not a regular file, so the lookup misses, the picture is drawn, and the write then
  // cannot take that name.
  EXPECT_FALSE(cached_svg_png(svg, 1.0f));
  size_t files = 0;
  // Counts regular files only, which leaves out the folder made above but would reveal a partial
  // file left by a failed write.
  for (const auto& e : fs::directory_iterator(home_.home() / "ui-cache")) files += e.is_regular_file();
  EXPECT_EQ(files, 0u);
}

}  // namespace
}  // namespace mirvane::core
