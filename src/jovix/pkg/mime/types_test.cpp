#include "jovix/pkg/mime/types.h"

#include <gtest/gtest.h>

namespace jovix::mime {
namespace {

TEST(TypeByExtension, FindsTypesInAnyLetterCase) {
  struct Case {
    const char* ext;
    const char* type;
  };
  const Case cases[] = {
      {".png", "image/png"},   {".PNG", "image/png"},         {".Jpeg", "image/jpeg"},
      {".jpg", "image/jpeg"},  {".MKV", "video/x-matroska"},  {".mov", "video/quicktime"},
      {".pdf", "application/pdf"}, {".txt", "text/plain"},    {".zip", "application/zip"},
      {".3g2", "video/3gpp2"}, {".css", "text/css"},          {".svg", "image/svg+xml"},
      {"png", ""},             {"", ""},                      {".", ""},
      {".unknown", ""},        {".tar.gz", ""},               {".pngx", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(type_by_extension(c.ext), c.type) << c.ext;
}

// Files sent without a content type are told apart by these answers: the
// picture and video extensions must give image and video types.
TEST(TypeByExtension, PictureAndVideoExtensionsGiveTheirKinds) {
  for (const char* ext : {".png", ".jpg", ".jpeg", ".gif", ".webp", ".bmp", ".heic", ".avif", ".tiff"})
    EXPECT_EQ(type_by_extension(ext).substr(0, 6), "image/") << ext;
  for (const char* ext : {".mp4", ".mov", ".webm", ".mkv", ".avi", ".3gp", ".m4v"})
    EXPECT_EQ(type_by_extension(ext).substr(0, 6), "video/") << ext;
}

}  // namespace
}  // namespace jovix::mime
