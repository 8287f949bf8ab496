/*
 * Checks the classification of files, the numbers of each kind and the renaming to ".jpg". The
 * tests run tables of inputs or direct comparisons on pure functions, so they need no set-up and
 * can run in any order.
 */
#include "jovix/pkg/ilink/classify.h"

#include <gtest/gtest.h>

namespace jovix::ilink {
namespace {

TEST(Classify, ContentTypeFirstThenTheExtension) {
  struct Case {
    std::string name, type;
    MediaKind want;
  };
  // The rows cover each way to a kind: type alone, extension list, type looked up from the
  // extension, and neither. An unhelpful type such as text/plain does not override a listed
  // extension.
  const Case cases[] = {
      {"noext", "IMAGE/PNG", MediaKind::image},
      {"clip.MKV", "", MediaKind::video},
      {"clip.mkv", "application/octet-stream", MediaKind::video},  // extension list
      {"photo.JPEG", "application/octet-stream", MediaKind::image},
      {"photo.tiff", "", MediaKind::image},        // known type for the extension
      {"movie.m4v", "", MediaKind::video},
      {"report.pdf", "", MediaKind::file},
      {"report.pdf", "video/mp4", MediaKind::video},
      {"dir.png/readme", "", MediaKind::file},     // the dot is before the last slash
      {"dir.mp4\\notes", "", MediaKind::file},
      {"a.tar.gz", "", MediaKind::file},
      {"", "", MediaKind::file},
      {"x.webp", "text/plain", MediaKind::image},
  };
  for (const auto& c : cases)
    EXPECT_EQ(classify(c.name, c.type), c.want) << c.name << " / " << c.type;
}

// The two numberings differ, video being 2 for the upload but 5 for the item, so a mix-up of the
// functions fails here.
TEST(Classify, KindsMapToTheirUploadAndItemNumbers) {
  EXPECT_EQ(upload_media_type(MediaKind::image), 1);
  EXPECT_EQ(upload_media_type(MediaKind::video), 2);
  EXPECT_EQ(upload_media_type(MediaKind::file), 3);
  EXPECT_EQ(item_type(MediaKind::image), 2);
  EXPECT_EQ(item_type(MediaKind::video), 5);
  EXPECT_EQ(item_type(MediaKind::file), 4);
}

// Only the last extension goes, and a dot in a directory name is left alone.
TEST(Classify, JpegNameReplacesTheExtension) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "image.jpg"},          {"a.png", "a.jpg"},       {"a", "a.jpg"},
      {".png", "image.jpg"},      {"a.b.gif", "a.b.jpg"},   {"d.x/pic", "d.x/pic.jpg"},
      {"d\\p.GIF", "d\\p.jpg"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(jpeg_name(in), want) << in;
}

}  // namespace
}  // namespace jovix::ilink
