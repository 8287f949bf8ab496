/*
 * Checks how image files become RGBA icons whose longer side is 72 pixels. Most inputs are drawn
 * in memory with Qt, encoded, written to a temporary folder and handed to make_project_icon with
 * an explicit format; a few SVG files come from the source tree. The cases cover trimming and
 * scaling, straight alpha, size limits, damaged input and SVG references to other files. Refusal
 * shows as an empty optional. The fixture owns the GUI application, and the last test runs without
 * it.
 */
#include "core/model/images/project_icon.h"

#include "temp_home.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

namespace mirvane::core {
namespace {

namespace fs = std::filesystem;

// The build has to define MIRVANE_SOURCE_DIR as a string literal.
const fs::path kFixtures = fs::path(MIRVANE_SOURCE_DIR) / "tests/fixtures/project_icon";

// Uses EXPECT because ASSERT needs a function returning void. If Qt has no encoder for the format,
// the message names it.
std::string encode(const QImage& img, const char* format) {
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  EXPECT_TRUE(img.save(&buf, format)) << format;
  return bytes.toStdString();
}

// The format parameter lets the decoder budget test ask for 16 bits a channel.
QImage filled(int w, int h, QColor colour, QImage::Format f = QImage::Format_RGBA8888) {
  QImage img(w, h, f);
  img.fill(colour);
  return img;
}

void write(const fs::path& path, const std::string& bytes) {
  // The temporary stream is closed at the end of the statement, so the data is on file before a
  // caller reads it back.
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Every pixel's alpha and, where visible, its colour.
void expect_all(const ProjectIconImage& icon, int r, int g, int b, int a, int tolerance = 0) {
  // The loop reads four bytes per pixel, so the size has to be right first. ASSERT then stops at
  // the first wrong pixel instead of reporting thousands; it leaves just this helper, and the
  // calling test goes on.
  ASSERT_EQ(icon.pixels.size(), static_cast<std::size_t>(icon.width) * icon.height * 4);
  for (std::size_t i = 0; i < icon.pixels.size(); i += 4) {
    ASSERT_NEAR(icon.pixels[i + 0], r, tolerance) << "pixel " << i / 4;
    ASSERT_NEAR(icon.pixels[i + 1], g, tolerance) << "pixel " << i / 4;
    ASSERT_NEAR(icon.pixels[i + 2], b, tolerance) << "pixel " << i / 4;
    ASSERT_NEAR(icon.pixels[i + 3], a, tolerance) << "pixel " << i / 4;
  }
}

class ProjectIconTest : public ::testing::Test {
 protected:
  // The SVG path draws text through the font database, which needs a GUI
  // application; tests run without a display.
  static void SetUpTestSuite() {
    // Qt picks its platform plugin when the application is constructed, so this must be set
    // before.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Static because the application refers to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "project_icon_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QGuiApplication>(argc, argv);
  }
  static void TearDownTestSuite() { app_.reset(); }

  // Writing to a name again replaces the earlier file, which the loops over cases rely on when
  // they reuse one name.
  fs::path put(const std::string& name, const std::string& bytes) {
    fs::path p = dir_.path() / name;
    write(p, bytes);
    return p;
  }

  testing::TempDir dir_;
  static std::unique_ptr<QGuiApplication> app_;
};

std::unique_ptr<QGuiApplication> ProjectIconTest::app_;

// Letter case is ignored but nothing is trimmed: "png " with a trailing space is no known format.
TEST(IconFormat, FromExtension) {
  struct Case {
    const char* ext;
    std::optional<IconImageFormat> want;
  } cases[] = {
      {"png", IconImageFormat::Png},  {"PNG", IconImageFormat::Png},
      {"jpg", IconImageFormat::Jpeg}, {"JPeG", IconImageFormat::Jpeg},
      {"webp", IconImageFormat::WebP}, {"svg", IconImageFormat::Svg},
      {"ico", IconImageFormat::Ico},  {"gif", std::nullopt},
      {"", std::nullopt},             {"png ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(icon_format_from_extension(c.ext), c.want) << c.ext;
}

TEST_F(ProjectIconTest, TrimsTransparentMarginsAndFits) {
  // 200x100, transparent but for an opaque 50x50 square in the middle.
  QImage margins = filled(200, 100, Qt::transparent);
  // The square covers x 75 to 124 and y 25 to 74. Trimmed to 50x50 it scales to 72x72; without
  // trimming the whole picture would come out as 72x36.
  for (int y = 25; y < 75; ++y)
    for (int x = 75; x < 125; ++x) margins.setPixelColor(x, y, QColor(10, 200, 30));

  // The longer side becomes 72 in both directions: 10x5 grows by 7.2 to 72x36, and 30x90 shrinks
  // by 0.8 to 24x72.
  struct Case {
    const char* name;
    QImage image;
    int want_w, want_h;
  } cases[] = {
      {"margins", margins, 72, 72},
      {"small opaque scaled up", filled(10, 5, QColor(10, 200, 30)), 72, 36},
      {"tall", filled(30, 90, QColor(10, 200, 30)), 24, 72},
      {"exact size", filled(72, 72, QColor(10, 200, 30)), 72, 72},
      {"one pixel", filled(1, 1, QColor(10, 200, 30)), 72, 72},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto icon = make_project_icon(put("i.png", encode(c.image, "png")), IconImageFormat::Png);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, c.want_w);
    EXPECT_EQ(icon->height, c.want_h);
    // A uniform area stays uniform through the filter, and nothing of the
    // trimmed margin bleeds in.
    expect_all(*icon, 10, 200, 30, 255, 1);
  }
}

// Trimming a fully transparent picture leaves no area to scale, so there is no icon rather than an
// empty one.
TEST_F(ProjectIconTest, NothingVisibleGivesNone) {
  auto path = put("clear.png", encode(filled(40, 40, Qt::transparent), "png"));
  EXPECT_FALSE(make_project_icon(path, IconImageFormat::Png));
}

// The source is already 72x72 and the tolerance is 0. Premultiplied output would hold 128 in the
// colour channels instead of 255.
TEST_F(ProjectIconTest, KeepsStraightAlpha) {
  // Half-transparent white stays white at alpha 128, not grey.
  auto path = put("half.png", encode(filled(72, 72, QColor(255, 255, 255, 128)), "png"));
  auto icon = make_project_icon(path, IconImageFormat::Png);
  ASSERT_TRUE(icon);
  expect_all(*icon, 255, 255, 255, 128);
}

// The file is called "f", without an extension, so the decoder can be chosen only from the format
// argument. 40x20 is fitted to 72x36 in each format.
TEST_F(ProjectIconTest, EveryRasterFormatDecodes) {
  const QImage src = filled(40, 20, QColor(200, 40, 40));
  struct Case {
    const char* qt_format;
    IconImageFormat format;
  } cases[] = {
      {"png", IconImageFormat::Png},
      {"jpeg", IconImageFormat::Jpeg},
      {"webp", IconImageFormat::WebP},
      {"ico", IconImageFormat::Ico},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.qt_format);
    auto icon = make_project_icon(put("f", encode(src, c.qt_format)), c.format);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, 72);
    EXPECT_EQ(icon->height, 36);
    expect_all(*icon, 200, 40, 40, 255, 12);  // JPEG and lossy WebP are close, not exact
  }
}

TEST_F(ProjectIconTest, BadFilesGiveNone) {
  const std::string png = encode(filled(300, 200, QColor(1, 2, 3)), "png");
  // Varied pixels give the JPEG plenty of picture data, so cutting the file in half falls inside
  // that data and not in the headers.
  QImage noisy(300, 200, QImage::Format_RGB32);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) noisy.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, (x * y) % 256));
  const std::string jpeg = encode(noisy, "jpeg");

  // The PNG passed as JPEG is a valid file, so refusing it shows that the stated format is binding
  // and the content is not used to pick another. The 5000x10 picture needs just 200,000 bytes at
  // four bytes a pixel, so its side length is what rules it out.
  struct Case {
    const char* name;
    std::string bytes;
    IconImageFormat format;
  } cases[] = {
      {"truncated png", png.substr(0, png.size() / 2), IconImageFormat::Png},
      {"truncated jpeg", jpeg.substr(0, jpeg.size() / 2), IconImageFormat::Jpeg},
      {"png named as jpeg", png, IconImageFormat::Jpeg},
      {"garbage", "not an image at all", IconImageFormat::WebP},
      {"empty file", "", IconImageFormat::Png},
      {"over the side limit", encode(filled(5000, 10, QColor(1, 2, 3)), "png"), IconImageFormat::Png},
      // 3600x3600 at 16 bits a channel needs ~104 MB to decode: over budget
      // though both sides are within the limit.
      {"over the decoder budget",
       encode(filled(3600, 3600, QColor(1, 2, 3), QImage::Format_RGBA64), "png"),
       IconImageFormat::Png},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(make_project_icon(put("bad", c.bytes), c.format));
  }
  // A path that does not exist and a path that is a folder give none, like unreadable content.
  EXPECT_FALSE(make_project_icon(dir_.path() / "missing.png", IconImageFormat::Png));
  EXPECT_FALSE(make_project_icon(dir_.path(), IconImageFormat::Png));
}

TEST_F(ProjectIconTest, FileSizeCap) {
  // PNG readers stop at the end chunk, so padding after it changes only the
  // file's size.
  const std::string png = encode(filled(8, 8, QColor(1, 2, 3)), "png");
  // Zero bytes bring the file to exactly the cap, which is still accepted; one byte more is
  // refused.
  std::string at_cap = png + std::string(kIconMaxFileBytes - png.size(), '\0');
  // Spells out the cap as a number, so a changed constant fails here instead of silently moving
  // the test with it.
  ASSERT_EQ(at_cap.size(), 4194304u);
  EXPECT_TRUE(make_project_icon(put("cap.png", at_cap), IconImageFormat::Png));
  EXPECT_FALSE(make_project_icon(put("over.png", at_cap + '\0'), IconImageFormat::Png));
  // The limit also holds for bytes already in memory, not just for a file's size on disk.
  EXPECT_FALSE(make_project_icon_from_bytes(at_cap + '\0', IconImageFormat::Png));
}

TEST_F(ProjectIconTest, SvgRenderedAtIconSize) {
  auto wide = make_project_icon(kFixtures / "wide.svg", IconImageFormat::Svg);
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->width, 72);
  EXPECT_EQ(wide->height, 36);
  // Checking every pixel shows that the drawing fills the whole 72x36 area, with no transparent or
  // blended edge.
  expect_all(*wide, 0x20, 0x60, 0xc0, 255, 1);

  // Text needs the font database; the red square is trimmed and fitted.
  auto text = make_project_icon(kFixtures / "text.svg", IconImageFormat::Svg);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->width, 72);
  EXPECT_EQ(text->height, 72);

  EXPECT_FALSE(make_project_icon(kFixtures / "broken.svg", IconImageFormat::Svg));
}

TEST_F(ProjectIconTest, SvgDoesNotLoadExternalFiles) {
  // A document whose only content is an image it would have to read from
  // disk: with the reference dropped nothing is visible, so no icon.
  const fs::path secret = put("secret.png", encode(filled(20, 20, QColor(255, 0, 0)), "png"));
  const std::string abs = secret.string();
  // Covers a bare path and a file URL, under both the plain and the xlink attribute, once with a
  // leading space before the scheme.
  const std::string refs[] = {
      "href=\"" + abs + "\"",
      "xlink:href=\"" + abs + "\"",
      "href=\"file://" + abs + "\"",
      "xlink:href=\" file://" + abs + "\"",
  };
  for (const auto& ref : refs) {
    SCOPED_TRACE(ref);
    const std::string svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
        "width=\"20\" height=\"20\"><image x=\"0\" y=\"0\" width=\"20\" height=\"20\" " +
        ref + "/></svg>";
    EXPECT_FALSE(make_project_icon(put("ext.svg", svg), IconImageFormat::Svg));
  }

  // Nor a style sheet: the rectangle would only become visible through it.
  const fs::path css = put("style.css", "rect { fill: red; }");
  for (const std::string& sheet : {"<style>@import url(file://" + css.string() + ");</style>",
                                   "<style>@import url(" + css.string() + ");</style>"}) {
    SCOPED_TRACE(sheet);
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">" +
                            sheet + "<rect width=\"10\" height=\"10\" fill=\"none\"/></svg>";
    EXPECT_FALSE(make_project_icon(put("css.svg", svg), IconImageFormat::Svg));
  }
  // A third way to name a style sheet: a processing instruction ahead of the root element.
  const std::string with_pi = "<?xml-stylesheet href=\"" + css.string() +
                              "\"?><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
                              "<rect width=\"10\" height=\"10\" fill=\"none\"/></svg>";
  EXPECT_FALSE(make_project_icon(put("pi.svg", with_pi), IconImageFormat::Svg));

  // The same picture carried inside the document is drawn.
  QByteArray inline_png = QByteArray::fromStdString(encode(filled(20, 20, QColor(255, 0, 0)), "png"));
  // Also the control for the cases above: image elements do get drawn, so those cases give none
  // because of the reference and not because the element is unsupported.
  const std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
      "width=\"20\" height=\"20\"><image x=\"0\" y=\"0\" width=\"20\" height=\"20\" "
      "xlink:href=\"data:image/png;base64," + inline_png.toBase64().toStdString() + "\"/></svg>";
  auto icon = make_project_icon(put("inline.svg", svg), IconImageFormat::Svg);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 72);
}

TEST_F(ProjectIconTest, SvgWithExternalEntityIsNotExpanded) {
  const fs::path secret = put("secret.txt", "TOPSECRET");
  const std::string svg =
      "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY x SYSTEM \"file://" + secret.string() +
      "\">]><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
      "<rect width=\"10\" height=\"10\" fill=\"#000\"/><desc>&x;</desc></svg>";
  // Either refused or drawn without the entity; never a crash or a read.
  auto icon = make_project_icon(put("entity.svg", svg), IconImageFormat::Svg);
  // If the document is accepted, the 10x10 rectangle scales to a width of 72; the entity sits in a
  // desc element, which is not drawn.
  if (icon) {
    EXPECT_EQ(icon->width, 72);
  }
}

// A plain TEST, so no fixture creates an application. The fixture's suite destroys its own when it
// ends, and googletest finishes one suite before starting the next. The same text.svg gives an
// icon when an application exists, so its absence is what makes the difference here.
TEST(ProjectIconNoGui, SvgWithoutGuiApplicationGivesNone) {
  EXPECT_FALSE(make_project_icon(kFixtures / "text.svg", IconImageFormat::Svg));
}

}  // namespace
}  // namespace mirvane::core
