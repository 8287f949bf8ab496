/*
 * Runs the folder search and the picked-file route on files written to a temporary project folder.
 * The search looks just at names and file types, so its tests write one-byte placeholders; the
 * tests that decode use real PNG and SVG data. Expected results are ordered lists of relative path
 * and format number, which check ranking and format together. One QGuiApplication serves the whole
 * suite.
 */
#include "core/model/images/project_icon_files.h"

#include "base/base64.h"
#include "temp_home.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace mirvane::core {
namespace {

namespace fs = std::filesystem;

std::string png_bytes(int w, int h, QColor colour) {
  QImage img(w, h, QImage::Format_RGBA8888);
  img.fill(colour);
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  EXPECT_TRUE(img.save(&buf, "PNG"));
  return bytes.toStdString();
}

// Twice as tall as wide, so the fitted size shows that the proportions are kept.
const std::string kSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="20">)"
    R"(<rect width="10" height="20" fill="#00f"/></svg>)";

class ProjectIconFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QGuiApplication keeps references to argc and argv, so both must outlive it; static storage
    // ensures that.
    static int argc = 1;
    static char name[] = "project_icon_files_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QGuiApplication>(argc, argv);
  }
  // Destroys the application while main is still running, before static objects are torn down.
  static void TearDownTestSuite() { app_.reset(); }

  fs::path put(const fs::path& rel, const std::string& bytes = "x") {
    const fs::path p = root() / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
  }
  // Built from project_ on each call, so a test that changes the project name must do so before
  // its first put.
  fs::path root() const { return dir_.path() / project_; }
  // The number after the colon is the enum value: the expected lists below rely on 0 for PNG, 1
  // for JPEG, 3 for SVG and 4 for ICO.
  std::vector<std::string> found() const {
    std::vector<std::string> out;
    for (const auto& [path, format] : find_project_icon_candidates(root()))
      out.push_back(fs::relative(path, root()).string() + ":" +
                    std::to_string(static_cast<int>(format)));
    return out;
  }

  std::string project_ = "proj";
  testing::TempDir dir_;
  static std::unique_ptr<QGuiApplication> app_;
};

std::unique_ptr<QGuiApplication> ProjectIconFiles::app_;

// The folder name normalises to "my-app-desktop" with base "my-app", so four files share rank 0
// and are ordered by path, capitals first. The two icon files tie on rank and depth, which leaves
// "a" before "b". An unknown stem, a GIF and a name without extension drop out.
TEST_F(ProjectIconFiles, RanksNameVariantsThenFixedNamesThenDepthThenPath) {
  project_ = "My_App-desktop";
  put("my-app.svg");
  put("my-app-desktop-logo.png");
  put("logo-my-app.png");
  put("My_App-Icon.PNG");
  put("logo.png");
  put("assets/logo.png");
  put("favicon.ico");
  put("b/icon.png");
  put("a/icon.svg");
  put("Logo.JPEG");
  put("readme.png");
  put("logo.gif");
  put("logo");
  // Rank, then depth, then path (byte order, component by component).
  const std::vector<std::string> want = {
      "My_App-Icon.PNG:0", "logo-my-app.png:0", "my-app-desktop-logo.png:0", "my-app.svg:3",
      "Logo.JPEG:1",       "logo.png:0",        "assets/logo.png:0",         "a/icon.svg:3",
      "b/icon.png:0",      "favicon.ico:4"};
  EXPECT_EQ(found(), want);
}

// "Tests" is entered because the skip list is case-sensitive. Both files at depth 1 come before
// the one at depth 5, and the one at depth 6 is out of reach.
TEST_F(ProjectIconFiles, SkipsBuildHiddenAndDeepFoldersAndLinks) {
  put("node_modules/x/logo.png");
  put(".git/logo.png");
  put("dist/logo.png");
  put("Tests/logo.png");
  put(".github/logo.png");
  put("1/2/3/4/5/logo.png");
  put("1/2/3/4/5/6/logo.png");
  fs::create_directories(dir_.path() / "elsewhere");
  std::ofstream(dir_.path() / "elsewhere" / "icon.png") << "x";
  // Both links lead to an icon.png that would rank if links were followed.
  fs::create_directory_symlink(dir_.path() / "elsewhere", root() / "linked");
  fs::create_symlink(dir_.path() / "elsewhere" / "icon.png", root() / "icon.png");
  const std::vector<std::string> want = {".github/logo.png:0", "Tests/logo.png:0",
                                         "1/2/3/4/5/logo.png:0"};
  EXPECT_EQ(found(), want);
}

// Stripping "-web" would leave an empty base, so "web.png" is no variant, while "logo--web" is
// "logo-" plus the full name.
TEST_F(ProjectIconFiles, AFolderNamedLikeASuffixHasOnlyItsOwnVariants) {
  project_ = "-web";
  put("-web.png");
  put("logo--web.png");
  put("-web-icon.svg");
  put("web.png");
  put("unrelated.png");
  const std::vector<std::string> want = {"-web-icon.svg:3", "-web.png:0", "logo--web.png:0"};
  EXPECT_EQ(found(), want);
}

TEST_F(ProjectIconFiles, TheFirstCandidateThatDecodesWins) {
  put("logo.png", "not a png");
  put("icon.svg", kSvg);
  put("favicon.png", png_bytes(8, 8, Qt::red));
  auto png = project_icon_png_from_folder(root());
  ASSERT_TRUE(png);
  QImage img;
  ASSERT_TRUE(img.loadFromData(reinterpret_cast<const uchar*>(png->data()),
                               static_cast<int>(png->size()), "PNG"));
  // 10x20 is fitted to a height of 72, which makes the width 36.
  EXPECT_EQ(img.width(), 36);
  EXPECT_EQ(img.height(), 72);
  // The centre pixel tells the blue SVG from the red favicon.
  const QColor mid(img.pixel(18, 36));
  EXPECT_GT(mid.blue(), 250);
  EXPECT_LT(mid.red() + mid.green(), 10);

  EXPECT_FALSE(project_icon_png_from_folder(dir_.path() / "missing"));
}

// The mixed-case extension is accepted, and 100x50 is fitted to 72x36. The rejected names hold
// valid PNG bytes, so it is the name alone that refuses them.
TEST_F(ProjectIconFiles, PickedFilesBecomeBase64PngIcons) {
  auto icon = project_icon_from_file(put("pick.Png", png_bytes(100, 50, Qt::green)));
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->kind, ProjectIcon::Kind::Png);
  auto bytes = base::base64_decode(icon->value);
  ASSERT_TRUE(bytes);
  QImage img;
  ASSERT_TRUE(img.loadFromData(reinterpret_cast<const uchar*>(bytes->data()),
                               static_cast<int>(bytes->size()), "PNG"));
  EXPECT_EQ(img.width(), 72);
  EXPECT_EQ(img.height(), 36);
  // ICO is found in folders but not accepted when picked; nor GIF, nor a
  // name without an extension, nor a file that does not decode.
  for (const char* name : {"icon.ICO", "a.gif", "png", ".png"})
    EXPECT_FALSE(project_icon_from_file(put(name, png_bytes(4, 4, Qt::red)))) << name;
  EXPECT_FALSE(project_icon_from_file(put("broken.png", "not a png")));
}

}  // namespace
}  // namespace mirvane::core
