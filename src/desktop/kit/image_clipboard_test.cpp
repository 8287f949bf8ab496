/*
 * Checks the image conversion on files built in memory, then the whole copy against a real X
 * clipboard. The helpers make a two-coloured picture and patch JPEG bytes to add an orientation or
 * a false size, so no sample files are needed. run_copy drives the coroutine to its outcome by
 * pumping events, and the clipboard tests read the result back through the separate program xclip.
 */
#include "desktop/kit/image_clipboard.h"

#include "desktop/kit/kit_test_app.h"
#include "temp_home.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <fstream>

namespace mirvane::desktop {
namespace {

// 40 x 20: red on the left half, blue on the right.
QImage halves() {
  // RGB32 carries no alpha, so an RGBA result shows that a conversion took place.
  QImage image(40, 20, QImage::Format_RGB32);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) image.setPixel(x, y, x < 20 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
  return image;
}

QByteArray encode(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format, 95);
  return bytes;
}

// A JPEG whose EXIF orientation (6) says: turn 90 degrees clockwise.
QByteArray rotated_jpeg() {
  QByteArray jpeg = encode(halves(), "JPEG");
  // The length is explicit because the literal contains zero bytes: 8 for the header, 2 for the
  // entry count, 12 for the entry and 4 for the next offset make 26.
  const QByteArray tiff("MM\x00\x2a\x00\x00\x00\x08"      // big-endian, IFD at 8
                        "\x00\x01"                          // one entry
                        "\x01\x12\x00\x03\x00\x00\x00\x01"  // Orientation, SHORT, 1
                        "\x00\x06\x00\x00"                  // value 6
                        "\x00\x00\x00\x00",                 // no next IFD
                        26);
  const QByteArray payload = QByteArray("Exif\x00\x00", 6) + tiff;
  QByteArray app1("\xff\xe1", 2);
  // A JPEG segment's length counts its own two bytes but not the marker: 6 + 26 + 2 = 34, stored
  // high byte first as 0x00 0x22.
  const int length = payload.size() + 2;
  app1.append(static_cast<char>(length >> 8)).append(static_cast<char>(length & 0xff)).append(payload);
  // Offset 2 is just behind the start-of-image marker, which must remain first.
  jpeg.insert(2, app1);
  return jpeg;
}

// A JPEG whose frame header claims 60000 x 60000 pixels (13.4 GiB decoded).
QByteArray huge_jpeg() {
  QByteArray jpeg = encode(halves(), "JPEG");
  const qsizetype sof = jpeg.indexOf(QByteArray("\xff\xc0", 2));
  EXPECT_GT(sof, 0);
  // SOF0: marker, length (2), precision (1), height (2), width (2).
  for (int i : {5, 7}) {
    // 60000 is 0xEA60, so the bytes are 0xEA and 0x60. The compressed data is still that of the 40
    // x 20 picture; just the declared size is false.
    jpeg[sof + i] = static_cast<char>(60000 >> 8);
    jpeg[sof + i + 1] = static_cast<char>(60000 & 0xff);
  }
  return jpeg;
}

std::filesystem::path write(const std::filesystem::path& dir, const char* name, const QByteArray& bytes) {
  const auto path = dir / name;
  // The temporary stream closes at the end of this statement, so the file is complete before its
  // path is returned.
  std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
  return path;
}

// Byte 25 follows from the PNG layout: 8 bytes of signature, 4 of chunk length, 4 of chunk type, 4
// of width and 4 of height put the bit depth at 24 and the colour type right after it.
bool is_rgba_png(const QByteArray& png) {
  // The IHDR's colour type (byte 25): 6 is RGB with alpha; bit depth 8.
  return png.startsWith("\x89PNG") && png.size() > 25 && png[24] == 8 && png[25] == 6;
}

TEST(ImageBytesToPng, PngPassesThroughOthersAreDecodedUpright) {
  testing::offscreen_app();
  mirvane::testing::TempDir dir;
  const QByteArray png = encode(halves(), "PNG");

  // PNG content under a .jpg name: the bytes must come back identical, which shows that the
  // content decides and the name does not.
  auto same = load_image_as_png(write(dir.path(), "photo.jpg", png));
  ASSERT_TRUE(same.ok()) << same.error().full();
  EXPECT_EQ(*same, png);

  auto upright = load_image_as_png(write(dir.path(), "rotated.jpg", rotated_jpeg()));
  ASSERT_TRUE(upright.ok()) << upright.error().full();
  EXPECT_TRUE(is_rgba_png(*upright));
  const QImage image = QImage::fromData(*upright, "PNG");
  // A quarter turn swaps the sides, 40 x 20 becoming 20 x 40.
  ASSERT_EQ(image.size(), QSize(20, 40));
  // The left (red) half is now on top.
  EXPECT_GT(qRed(image.pixel(10, 5)), 200);
  // JPEG is lossy, so colours are compared with thresholds and sampled well away from the boundary
  // between the halves.
  EXPECT_LT(qBlue(image.pixel(10, 5)), 60);
  EXPECT_GT(qBlue(image.pixel(10, 35)), 200);

  // The input is a BMP, which covers a decoded format other than JPEG.
  auto gif = image_bytes_to_png(encode(halves(), "BMP"));
  ASSERT_TRUE(gif.ok()) << gif.error().full();
  EXPECT_TRUE(is_rgba_png(*gif));
}

TEST(ImageBytesToPng, FailuresAreErrors) {
  testing::offscreen_app();
  mirvane::testing::TempDir dir;
  const QByteArray jpeg = encode(halves(), "JPEG");
  struct Case {
    const char* name;
    QByteArray bytes;
  };
  const Case cases[] = {
      {"empty.png", QByteArray()},
      {"text.png", QByteArray("not an image at all")},
      {"huge.jpg", huge_jpeg()},
      {"cut.jpg", jpeg.left(jpeg.size() / 3)},
  };
  for (const auto& c : cases) {
    auto r = load_image_as_png(write(dir.path(), c.name, c.bytes));
    EXPECT_FALSE(r.ok()) << c.name;
  }
  // The loop above accepts any error; this call also requires the message to name the limit, so a
  // plain decoding failure would not pass.
  auto huge = image_bytes_to_png(huge_jpeg());
  ASSERT_FALSE(huge.ok());
  EXPECT_NE(huge.error().message().find("512 MiB"), std::string::npos) << huge.error().full();
  EXPECT_FALSE(load_image_as_png(dir.path() / "missing.png").ok());
}

CopyImageOutcome run_copy(const std::string& path, QWidget* window,
                          const std::function<void()>& while_running = {}) {
  std::optional<CopyImageOutcome> outcome;
  // The task starts at once and runs up to its await. `while_running` is called before events are
  // pumped, so what it changes is in place when the task resumes on this thread.
  QCoro::connect(copy_image_task(path, QPointer<QWidget>(window)), QCoreApplication::instance(),
                 [&](CopyImageOutcome o) { outcome = o; });
  if (while_running) while_running();
  testing::eventually_pumping([&] { return outcome.has_value(); });
  EXPECT_TRUE(outcome.has_value());
  // The fallback avoids reading an empty optional after the expectation above has already recorded
  // the failure.
  return outcome.value_or(CopyImageOutcome::Failed);
}

TEST(ImageClipboardOnX, CopiesPngAndReportsFailuresInTheWindow) {
  if (!testing::x_app()) return;
  mirvane::testing::TempDir dir;
  QWidget window;
  window.resize(400, 300);
  window.show();

  const QByteArray png = encode(halves(), "PNG");
  EXPECT_EQ(run_copy(write(dir.path(), "shot.jpg", png).string(), &window), CopyImageOutcome::Copied);
  // On X the application owning the selection supplies its data on request, so this process has to
  // handle events while xclip waits for the answer.
  auto pasted = testing::run_serving_events({"xclip", "-o", "-selection", "clipboard", "-t", "image/png"});
  ASSERT_TRUE(pasted);
  // Equality of bytes, not just of pixels, shows that the PNG reached the clipboard without being
  // encoded again.
  EXPECT_EQ(QByteArray::fromStdString(*pasted), png);

  EXPECT_EQ(run_copy(write(dir.path(), "rotated.jpg", rotated_jpeg()).string(), &window),
            CopyImageOutcome::Copied);
  pasted = testing::run_serving_events({"xclip", "-o", "-selection", "clipboard", "-t", "image/png"});
  ASSERT_TRUE(pasted);
  EXPECT_TRUE(is_rgba_png(QByteArray::fromStdString(*pasted)));
  EXPECT_EQ(QImage::fromData(QByteArray::fromStdString(*pasted), "PNG").size(), QSize(20, 40));

  // An empty file has no recognisable format, which leads to the error notice; the notice is then
  // looked up among the window's children by object name.
  EXPECT_EQ(run_copy(write(dir.path(), "empty.png", {}).string(), &window), CopyImageOutcome::Failed);
  auto* notice = window.findChild<QLabel*>("notification-error");
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->text(), "Could not copy image");
  EXPECT_TRUE(notice->isVisible());
  // The clipboard still holds the last image.
  EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat("image/png"));
}

TEST(ImageClipboardOnX, ClosedWindowGetsNothing) {
  if (!testing::x_app()) return;
  mirvane::testing::TempDir dir;
  // A known text goes on the clipboard first, so that the last check can tell an untouched
  // clipboard from an overwritten one.
  QGuiApplication::clipboard()->setText("before");
  auto* window = new QWidget;
  window->show();
  // Decoded, this takes 2000 x 2000 x 4 = 16,000,000 bytes, well below the limit, so the size
  // check does not turn it down.
  const auto path = write(dir.path(), "big.bmp", encode(QImage(2000, 2000, QImage::Format_RGB32), "BMP"));
  // The window is deleted after the task has begun, which clears the QPointer the task holds, and
  // the outcome must be Dropped instead of Copied.
  EXPECT_EQ(run_copy(path.string(), window, [&] { delete window; }), CopyImageOutcome::Dropped);
  EXPECT_EQ(testing::run_serving_events({"xclip", "-o", "-selection", "clipboard"}), "before");
}

}  // namespace
}  // namespace mirvane::desktop
