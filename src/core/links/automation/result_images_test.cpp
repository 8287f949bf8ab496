// Result images becoming files in the shots folder.
#include "core/links/automation/result_images.h"

#include "base/base64.h"
#include "base/codec/codec.h"
#include "base/codec/writer.h"
#include "base/files.h"
#include "file_mode.h"
#include "json_text.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>

namespace mirvane::core {
namespace {

namespace codec = base::codec;
using testing::text_of;
namespace fs = std::filesystem;

codec::Value json(std::string_view text) { return codec::parse_value(text).value(); }

using testing::file_mode;

const std::string kPng = base::base64_encode("png bytes");
const std::string kJpeg = base::base64_encode("jpeg bytes");

TEST(ResultImages, InlineFlagAndNonObjectsChangeNothing) {
  testing::TempHome home;
  const std::string text = R"({"images":[{"data":")" + kPng + R"("}],"tab_id":1})";
  for (const std::string& in : {text, std::string(R"(["a"])"), std::string(R"("x")")}) {
    codec::Value v = json(in);
    result_images_to_files(v, "browser", in == text);
    EXPECT_EQ(text_of(v), text_of(json(in)));
  }
  EXPECT_FALSE(fs::exists(shots_dir()));
}

TEST(ResultImages, ImagesBecomePrivateFilesInOrder) {
  testing::TempHome home;
  codec::Value v = json(R"({"images":[{"mime_type":"image/jpeg","data":")" + kJpeg +
                        R"("},{"data":""},{"mime_type":"image/png","data":"data:image/png;base64,xx"},)"
                        R"({"mime_type":"image/webp","data":" )" + kPng + R"( "}],"tab_id":4,"title":"t"})");
  result_images_to_files(v, "browser", false);
  // "images" leaves its place to the last member.
  ASSERT_EQ(v.as_object().at(0).key, "title");
  EXPECT_EQ(v.find("images"), nullptr);
  const codec::Value* paths = v.find("screenshot_paths");
  ASSERT_TRUE(paths && paths->is_array() && paths->as_array().size() == 2) << text_of(v);
  const fs::path first = paths->as_array()[0].as_string(), second = paths->as_array()[1].as_string();
  EXPECT_EQ(v.find("screenshot_path")->as_string(), first.string());
  EXPECT_EQ(first.extension(), ".jpg");
  EXPECT_EQ(second.extension(), ".webp");
  EXPECT_EQ(first.parent_path(), shots_dir());
  EXPECT_TRUE(first.filename().string().starts_with("browser-")) << first;
  EXPECT_EQ(base::read_file(first).value(), "jpeg bytes");
  EXPECT_EQ(base::read_file(second).value(), "png bytes");
  EXPECT_EQ(file_mode(first), 0600u);
  EXPECT_EQ(file_mode(shots_dir()), 0700u);
  // The undecodable image is named, not written.
  const codec::Value* warnings = v.find("warnings");
  ASSERT_TRUE(warnings && warnings->as_array().size() == 1) << text_of(v);
  EXPECT_TRUE(warnings->as_array()[0].as_string().starts_with("image_write_failed: invalid base64 image data"));

  codec::Value one = json(R"({"images":[{"data":")" + kPng + R"("}]})");
  result_images_to_files(one, "computer", false);
  EXPECT_EQ(fs::path(one.find("screenshot_path")->as_string()).extension(), ".png");
  EXPECT_EQ(one.find("screenshot_paths"), nullptr);

  codec::Value odd = json(R"({"images":"no","a":1})");
  result_images_to_files(odd, "browser", false);
  EXPECT_EQ(text_of(odd), R"({"a":1})");
}

TEST(ResultImages, FirstWriteIntoAHomeRemovesDayOldShots) {
  testing::TempHome home;
  fs::create_directories(shots_dir());
  const auto now = fs::file_time_type::clock::now();
  const fs::path old_shot = shots_dir() / "browser-old.png", recent = shots_dir() / "browser-recent.png";
  ASSERT_TRUE(base::write_file_atomic(old_shot, "x").ok());
  ASSERT_TRUE(base::write_file_atomic(recent, "x").ok());
  fs::last_write_time(old_shot, now - std::chrono::hours(25));
  fs::last_write_time(recent, now - std::chrono::hours(23));
  ASSERT_TRUE(write_result_image_file("browser", "image/png", kPng).ok());
  EXPECT_FALSE(fs::exists(old_shot));
  EXPECT_TRUE(fs::exists(recent));
}

}  // namespace
}  // namespace mirvane::core
