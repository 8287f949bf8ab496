/*
 * Tests reading a device's file, the private folder for previews and the copying of device images
 * into it. LocalDevice supplies the two callbacks that the code under test goes through: the stat
 * runs through the real file operations and the read returns a local file or a prepared reply.
 * Both callbacks log what they were asked, so a test can tell whether a read followed the stat.
 * Files live in temporary folders that Qt deletes when the test ends.
 */
#include "desktop/conversation/device_image_copy.h"

#include "base/base64.h"
#include "base/files.h"
#include "core/links/fs_ops/fs_ops.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace mirvane::desktop {
namespace {

// A device that is this computer: its service's "fs.stat" runs for real,
// "fs.read" reads the local file.
struct LocalDevice {
  // The callbacks capture this object, so it must outlive the returned calls. Service requests are
  // logged in `devices` and `asked`, content requests only in `methods`; the separate logs let a
  // test count the reads alone.
  DeviceFileCalls calls() {
    DeviceFileCalls c;
    c.service = [this](const std::string& device, const std::string& method, base::codec::Value params) {
      devices.push_back(device);
      asked.push_back(method + " " + params.find("path")->as_string());
      return core::fs_ops_dispatch(method, params);
    };
    c.call = [this](const std::string&, const std::string& method, base::codec::Value params)
        -> base::Result<base::codec::Value> {
      methods.push_back(method);
      // A prepared reply wins over the file and the path is not looked at, so the content can
      // disagree with the size that the stat reported from the real file.
      if (content) {
        base::codec::Value reply = base::codec::Value::object();
        reply.set("content_base64", base::codec::Value(*content));
        return reply;
      }
      auto bytes = base::read_file(params.find("path")->as_string());
      if (!bytes.ok()) return std::move(bytes).error();
      base::codec::Value reply = base::codec::Value::object();
      reply.set("content_base64", base::codec::Value(base::base64_encode(bytes.value())));
      return reply;
    };
    return c;
  }
  std::vector<std::string> devices;
  std::vector<std::string> asked;
  std::vector<std::string> methods;
  // A reply of the device's own, instead of the file.
  std::optional<std::string> content;
};

// Encodes a plain red picture in memory. The tests call it twice with the same size and compare
// the bytes, so the fill must stay fixed.
std::string png_bytes(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

TEST(DeviceImageCopy, ReadsUpToTheLimitAndNoMore) {
  QTemporaryDir dir;
  const std::filesystem::path folder = dir.path().toStdString();
  // A name a shell would act on stays one argument.
  const std::filesystem::path exact = folder / "it's $(x) 8.bin";
  // One file of exactly the limit and one a single byte longer, so that an off-by-one in the
  // comparison fails one of the two checks below.
  ASSERT_TRUE(base::write_file_atomic(exact, std::string(kDeviceImageLimit, 'a')).ok());
  ASSERT_TRUE(base::write_file_atomic(folder / "big.bin", std::string(kDeviceImageLimit + 1, 'a')).ok());
  LocalDevice device;
  auto read = read_device_file(device.calls(), "laptop", exact, kDeviceImageLimit);
  ASSERT_TRUE(read.ok()) << read.error().full();
  EXPECT_EQ(read.value().size(), kDeviceImageLimit);
  EXPECT_EQ(device.devices, std::vector<std::string>{"laptop"});
  // One stat is expected, with the path unquoted and unescaped: the quote, the dollar sign and the
  // spaces arrive as they are on disk.
  EXPECT_EQ(device.asked, std::vector<std::string>{"fs.stat " + exact.string()});

  auto big = read_device_file(device.calls(), "laptop", folder / "big.bin", kDeviceImageLimit);
  ASSERT_FALSE(big.ok());
  // One byte over the limit disappears in the rounding to one decimal, so the text shows the limit
  // itself.
  EXPECT_EQ(big.error().message(), "File is too large to open (8.0 MB)");
  EXPECT_EQ(device.methods.size(), 1u);  // the big file was never read

  // A device whose reply is more than it said, or not Base64.
  device.content = base::base64_encode(std::string(kDeviceImageLimit + 1, 'b'));
  // The stat still reports the real file at exactly the limit, while the reply decodes to one byte
  // more. The size must therefore be checked again on the decoded content.
  EXPECT_FALSE(read_device_file(device.calls(), "laptop", exact, kDeviceImageLimit).ok());
  device.content = "not base64!";
  EXPECT_FALSE(read_device_file(device.calls(), "laptop", exact, kDeviceImageLimit).ok());
  EXPECT_FALSE(read_device_file(device.calls(), "laptop", folder / "missing.png", kDeviceImageLimit).ok());
}

TEST(DeviceImageCopy, ThePreviewFolderIsPrivateAndOurOwn) {
  QTemporaryDir temp;
  const std::filesystem::path root = temp.path().toStdString();
  auto dir = preview_cache_dir(root);
  ASSERT_TRUE(dir.ok()) << dir.error().full();
  struct stat st {};
  ASSERT_EQ(::stat(dir.value().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Opens the folder to everyone. The next call finds it already there and must bring it back to
  // 0700, not just accept it.
  ASSERT_EQ(::chmod(dir.value().c_str(), 0777), 0);
  ASSERT_TRUE(preview_cache_dir(root).ok());
  ASSERT_EQ(::stat(dir.value().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A link planted under the name is refused.
  QTemporaryDir other;
  const std::filesystem::path planted = std::filesystem::path(other.path().toStdString());
  std::filesystem::create_directory(planted / "target");
  // The link takes the name that the first root's folder got, since that is the name looked for
  // under the new root too. It leads to a real directory, so a check that follows links would
  // accept it.
  std::filesystem::create_directory_symlink(planted / "target", planted / dir.value().filename());
  EXPECT_FALSE(preview_cache_dir(planted).ok());

  // Names differ by device, path and extension, and keep the stem.
  const auto a = preview_cache_path(dir.value(), "laptop", "/w/shot.png", "png");
  // The same device, path and extension must give the same name again, so the name can hold
  // nothing random or dependent on time.
  EXPECT_EQ(a, preview_cache_path(dir.value(), "laptop", "/w/shot.png", "png"));
  EXPECT_NE(a, preview_cache_path(dir.value(), "desk", "/w/shot.png", "png"));
  EXPECT_NE(a, preview_cache_path(dir.value(), "laptop", "/v/shot.png", "png"));
  EXPECT_EQ(a.parent_path(), dir.value());
  EXPECT_EQ(a.filename().string().substr(0, 5), "shot-");
  EXPECT_EQ(a.extension(), ".png");
}

TEST(DeviceImageCopy, CopiesOnlyImagesWithASize) {
  QTemporaryDir temp;
  const std::filesystem::path root = temp.path().toStdString();
  // The capital extension checks that the choice of images ignores case.
  ASSERT_TRUE(base::write_file_atomic(root / "shot.PNG", png_bytes(30, 20)).ok());
  ASSERT_TRUE(base::write_file_atomic(root / "fake.png", "not a picture").ok());
  auto dir = preview_cache_dir(root);
  ASSERT_TRUE(dir.ok());
  LocalDevice device;
  const std::optional<std::filesystem::path> copy = copy_device_image(device.calls(), dir.value(), "laptop", root / "shot.PNG");
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(copy->parent_path(), dir.value());
  // The copy must hold the file's own bytes; a picture decoded and saved again could differ.
  EXPECT_EQ(base::read_file(*copy).value(), png_bytes(30, 20));
  // The name says picture but the content has no size to read, so there is no copy. This and the
  // missing file below give an empty result, with no error to handle.
  EXPECT_FALSE(copy_device_image(device.calls(), dir.value(), "laptop", root / "fake.png").has_value());
  EXPECT_FALSE(copy_device_image(device.calls(), dir.value(), "laptop", root / "gone.png").has_value());
}

}  // namespace
}  // namespace mirvane::desktop
