/*
 * Checks the preview and grid sizes, the shortened file names and the image probe that supplies
 * the sizes. The first two tests are plain arithmetic and string cases. The last one writes real
 * files into a temporary directory, including a PNG patched by hand, to show which files the probe
 * accepts and which it refuses.
 */
#include "desktop/conversation/turn_files.h"

#include "desktop/conversation/image_probe.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace mirvane::desktop {
namespace {

// The CRC-32 that PNG chunks carry, computed bit by bit. `0u - (c & 1u)` is all ones when the low
// bit is set and zero otherwise, so the polynomial is mixed in without a branch.
uint32_t crc32_of(const char* data, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= static_cast<unsigned char>(data[i]);
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

TEST(TurnFilesTest, PreviewBoxesFitWithoutEnlarging) {
  const QSize bounds(360, 260);
  EXPECT_EQ(preview_box_size(QSize(4000, 1000), bounds), QSize(360, 90));
  EXPECT_EQ(preview_box_size(QSize(10, 10), bounds), QSize(24, 24));
  EXPECT_EQ(preview_box_size(QSize(100, 50), bounds), QSize(100, 50));
  EXPECT_EQ(preview_box_size(QSize(50000, 10), bounds), QSize(360, 24));
  EXPECT_EQ(preview_box_size(std::nullopt, bounds), QSize(240, 180));
  EXPECT_EQ(preview_box_size(std::nullopt, QSize(200, 100)), QSize(200, 100));
  // Three cells and two gaps: 3 × 132 + 2 × 6 = 408. Four images use two columns: 2 × 160 + 6 =
  // 326.
  EXPECT_EQ(image_grid(3).max_width(), 408);
  EXPECT_EQ(image_grid(4).max_width(), 326);
  EXPECT_EQ(image_grid(2).columns, 2);
  EXPECT_EQ(image_grid(5).columns, 3);
}

TEST(TurnFilesTest, FileNameLabels) {
  // The name has 42 characters, so 16 in the middle give way to the ellipsis.
  EXPECT_EQ(file_name_label_text("/r/a-very-long-generated-report-name-2024.pdf"),
            "a-very-l…port-name-2024.pdf");
  EXPECT_EQ(file_name_label_text("/r/notes.md"), "notes.md");
  EXPECT_EQ(file_name_label_text("/r/sheet:Tab:final.csv"), "final.csv");
  EXPECT_EQ(file_name_label_text("/r/a::"), "a");
  EXPECT_EQ(file_name_label_text("/"), "");
  EXPECT_EQ(file_name_label_text("/r/\xff.png"), "\xEF\xBF\xBD.png");
  // Bidirectional controls and line breaks show as escapes, never applied.
  EXPECT_EQ(file_name_label_text("/r/a\u202Egnp.exe"), "a\\u202egnp.exe");
  EXPECT_EQ(file_name_label_text("/r/b\u2067x\u2069.md"), "b\\u2067x\\u2069.md");
  EXPECT_EQ(file_name_label_text("/r/c\nd.md"), "c\\x0ad.md");
}

TEST(TurnFilesTest, ProbesReadRegularImagesOnly) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string base = dir.path().toStdString();
  QImage wide(800, 200, QImage::Format_RGB32);
  wide.fill(Qt::red);
  ASSERT_TRUE(wide.save(QString::fromStdString(base + "/wide.png")));
  const ImageProbe ok = probe_image(base + "/wide.png", QSize(360, 260));
  ASSERT_EQ(ok.kind, ImageProbe::Kind::Image);
  // `size` keeps the file's own dimensions, while `picture` is already scaled to the box.
  EXPECT_EQ(ok.size, QSize(800, 200));
  EXPECT_EQ(ok.picture.size(), QSize(360, 90));

  // A FIFO named like an image: refused without blocking.
  ASSERT_EQ(::mkfifo((base + "/pipe.png").c_str(), 0600), 0);
  EXPECT_EQ(probe_image(base + "/pipe.png", QSize(360, 260)).kind, ImageProbe::Kind::Unreadable);
  EXPECT_EQ(probe_image(base, QSize(360, 260)).kind, ImageProbe::Kind::Unreadable);
  EXPECT_EQ(probe_image(base + "/missing.png", QSize(360, 260)).kind, ImageProbe::Kind::Unreadable);

  // A header that claims 50,000 px: never decoded.
  QImage tall(1, 1, QImage::Format_RGB32);
  tall.fill(Qt::blue);
  ASSERT_TRUE(tall.save(QString::fromStdString(base + "/tall.png")));
  {
    // The inner scope closes the file, so the patched bytes are written out before the probe opens
    // it.
    QFile f(QString::fromStdString(base + "/tall.png"));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    // IHDR height: bytes 20..23, big-endian.
    const quint32 h = 50000;
    bytes[20] = static_cast<char>(h >> 24);
    bytes[21] = static_cast<char>(h >> 16);
    bytes[22] = static_cast<char>(h >> 8);
    bytes[23] = static_cast<char>(h);
    // The chunk's CRC covers its type and data: bytes 12..28.
    const uint32_t crc = crc32_of(bytes.constData() + 12, 17);
    for (int k = 0; k < 4; ++k) bytes[29 + k] = static_cast<char>(crc >> (24 - 8 * k));
    // `readAll` left the position at the end, where writing would append a second copy.
    f.seek(0);
    f.write(bytes);
  }
  const ImageProbe big = probe_image(base + "/tall.png", QSize(360, 260));
  EXPECT_EQ(big.kind, ImageProbe::Kind::TooLarge);
  EXPECT_TRUE(big.picture.isNull());

  // The temporary `QFile` closes at the end of the statement and leaves an empty file behind.
  ASSERT_TRUE(QFile(QString::fromStdString(base + "/text.png")).open(QIODevice::WriteOnly));
  EXPECT_EQ(probe_image(base + "/text.png", QSize(360, 260)).kind, ImageProbe::Kind::Unreadable);
}

}  // namespace
}  // namespace mirvane::desktop
