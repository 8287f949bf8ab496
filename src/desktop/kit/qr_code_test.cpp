#include "desktop/kit/qr_code.h"

#include "desktop/kit/kit_test_app.h"
#include "shots.h"
#include "temp_home.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QSvgRenderer>

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

// What zbarimg reads from the QR picture drawn at its own size.
std::optional<std::string> read_back(const SvgImage& image, const std::filesystem::path& dir) {
  QSvgRenderer probe(image.svg);
  const QSize size = probe.defaultSize();
  QImage shot = render_svg(image, size);
  // The SVG paints its own white background; flatten onto white anyway.
  QImage flat(size, QImage::Format_RGB32);
  flat.fill(Qt::white);
  QPainter(&flat).drawImage(0, 0, shot);
  const auto png = dir / "qr.png";
  if (!flat.save(QString::fromStdString(png.string()))) return std::nullopt;
  platform::ProcessSetup setup;
  setup.argv = {"zbarimg", "--raw", "-q", png.string()};
  auto r = platform::run_capture(setup);
  if (!r.ok() || r->status.code != 0) return std::nullopt;
  std::string out = r->out;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(QrCode, EncodesTextsThatFitAndReadsBack) {
  testing::offscreen_app();
  mirvane::testing::TempDir dir;
  const std::string texts[] = {
      "a",
      "mirvane://pair?code=7F3K-Q9XZ&host=192.168.1.20:7420",
      std::string(1200, 'x') + "end",
  };
  for (const auto& text : texts) {
    const auto image = qr_code_svg(text);
    ASSERT_NE(image, nullptr) << text.size();
    QSvgRenderer probe(image->svg);
    EXPECT_GE(probe.defaultSize().width(), 480) << text.size();
    EXPECT_EQ(probe.defaultSize().width(), probe.defaultSize().height());
    EXPECT_EQ(read_back(*image, dir.path()), text) << text.size();
    if (text.starts_with("mirvane://")) {
      // The code as it is drawn, at its own size.
      QLabel picture;
      picture.setPixmap(QPixmap::fromImage(render_svg(*image, probe.defaultSize())));
      picture.resize(probe.defaultSize());
      mirvane::testing::save_shot(&picture, "kit-qr-code");
    }
  }
}

TEST(QrCode, SmallestSymbolAndModuleSize) {
  // "a" fits version 1 (21 modules): 29 modules with the quiet zone, each
  // ceil(480 / 29) = 17 px.
  const auto svg = qr_code_svg_text("a");
  ASSERT_TRUE(svg);
  EXPECT_NE(svg->find("width=\"493\""), std::string::npos);
  EXPECT_NE(svg->find("fill=\"#000000\""), std::string::npos);
  EXPECT_NE(svg->find("fill=\"#ffffff\""), std::string::npos);
  // The finder pattern's top edge: 7 dark modules, 4 modules in.
  EXPECT_NE(svg->find("M68 68h119v17h-119z"), std::string::npos);
}

TEST(QrCode, TextBeyondTheLargestSymbolGivesNoPicture) {
  // Version 40 at level L holds 2953 bytes.
  EXPECT_TRUE(qr_code_svg_text(std::string(2953, 'x')));
  EXPECT_FALSE(qr_code_svg_text(std::string(2954, 'x')));
  EXPECT_EQ(qr_code_svg(std::string(5000, 'x')), nullptr);
}

}  // namespace
}  // namespace mirvane::desktop
