/*
 * Checks how files from a cloud-agent reply are classified, named, referred to and written to
 * disk. The table tests call plain functions on hand-made ProducedFile values and short byte
 * strings, so neither a network nor a client is involved. The write test works in a temporary
 * folder and carries one counter through several calls, so its steps depend on their order. The
 * reference test compares whole vectors, which fixes the order of the texts as well as their
 * content.
 */
#include "core/links/cloud_agents/reply_files.h"

#include "base/base64.h"
#include "base/files.h"
#include "temp_home.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";

TEST(ReplyFiles, KindsExtensionsAndNames) {
  const std::pair<const char*, std::optional<std::string>> mimes[] = {
      {"image/png", "png"}, {" IMAGE/JPEG; q=1", "jpg"}, {"image/jpg", "jpg"}, {"image/gif", "gif"},
      {"image/webp", "webp"}, {"image/svg+xml", std::nullopt}, {"text/plain", std::nullopt}};
  for (const auto& [m, e] : mimes) EXPECT_EQ(image_extension_for_mime(m), e) << m;

  // The initializers give name, path, size, content type, address and data URL in that order. With
  // no bytes to look at, the first value must get its extension from the content type and the
  // second from the data URL.
  ProducedFile typed{"chart", "", 0, "image/png", "", ""};
  ProducedFile inlined{"", "", 0, "", "", "data:image/gif;base64,R0lG"};
  ProducedFile plain{"notes.txt", "", 0, "text/plain", "", ""};
  EXPECT_EQ(produced_file_extension(typed, ""), "png");
  EXPECT_EQ(produced_file_extension(inlined, ""), "gif");
  // text/plain maps to no image extension, so from here on the leading bytes decide, and "hello"
  // matches no signature.
  EXPECT_EQ(produced_file_extension(plain, kPng), "png");
  EXPECT_EQ(produced_file_extension(plain, "\xff\xd8\xff"), "jpg");
  EXPECT_EQ(produced_file_extension(plain, "GIF89a.."), "gif");
  EXPECT_EQ(produced_file_extension(plain, "RIFF1234WEBPxx"), "webp");
  EXPECT_EQ(produced_file_extension(plain, "hello"), std::nullopt);

  // SVG is not an image here, whether told by type, data URL or name. The path counts as well:
  // a.txt stored at /w/b.webp is an image.
  const std::pair<ProducedFile, bool> kinds[] = {
      {{"", "", 0, "image/png", "", ""}, true},
      {{"", "", 0, "image/svg+xml", "", ""}, false},
      {{"", "", 0, "", "", "data:image/png;base64,AA"}, true},
      {{"", "", 0, "", "", "data:image/svg+xml;base64,AA"}, false},
      {{"", "", 0, "", "", "data:image/"}, true},  // eleven characters are enough
      {{"A.JPG", "", 0, "", "", ""}, true},
      {{"a.txt", "/w/b.webp", 0, "", "", ""}, true},
      {{"a.svg", "", 0, "", "", ""}, false},
  };
  for (const auto& [f, image] : kinds) EXPECT_EQ(produced_file_is_image(f), image) << f.name << f.content_type << f.data_url;

  struct Name {
    std::string name, fallback;
    std::optional<std::string> ext;
    std::string safe;
  };
  // Slashes, blanks and parentheses become underscores while dots stay, and a whole character
  // gives one underscore: the six bytes of 日本 become two. A name that already ends in the wanted
  // extension, in whatever case, gets no second one.
  const Name names[] = {
      {"report", "image", "png", "report.png"},
      {"Photo.JPG", "image", "jpg", "Photo.JPG"},
      {"..", "file", std::nullopt, "file"},
      {".", "file", std::nullopt, "file"},
      {"", "image", "gif", "image.gif"},
      {"../../etc/passwd", "file", std::nullopt, ".._.._etc_passwd"},
      {"my report (final).pdf", "file", std::nullopt, "my_report__final_.pdf"},
      {"日本.txt", "file", std::nullopt, "__.txt"},
  };
  for (const auto& n : names) EXPECT_EQ(safe_file_name(n.name, n.fallback, n.ext), n.safe) << n.name;
}

TEST(ReplyFiles, ReferencesNameTheFileEveryWayAReplyMay) {
  ProducedFile f{"chart.png", "./workspace/out/chart.png", 0, "", "https://s.example/v1/files/9?sig=1", "data:x"};
  const std::vector<std::string> want = {
      "https://s.example/v1/files/9?sig=1", "/v1/files/9", "/v1/files/9?sig=1", "data:x",
      "./workspace/out/chart.png", "out/chart.png", "./out/chart.png", "/out/chart.png",
      "/workspace/out/chart.png", "workspace/out/chart.png", "./workspace/out/chart.png",
      "file:///workspace/out/chart.png", "sandbox:/workspace/out/chart.png", "sandbox:/out/chart.png",
      "sandbox:out/chart.png", "chart.png", "./chart.png", "/chart.png", "/workspace/chart.png",
      "file:///workspace/chart.png", "sandbox:/workspace/chart.png", "sandbox:chart.png"};
  EXPECT_EQ(produced_file_references(f), want);
  EXPECT_TRUE(produced_file_references(ProducedFile{}).empty());
  // A path that is all prefix takes the name as its core.
  auto only = produced_file_references(ProducedFile{"a.txt", "sandbox:/workspace/", 0, "", "", ""});
  EXPECT_EQ(only[1], "a.txt");
  EXPECT_EQ(std::count(only.begin(), only.end(), "a.txt"), 1);
}

TEST(ReplyFiles, NewFilesNeverReplaceOldOnes) {
  testing::TempDir dir;
  ASSERT_TRUE(base::write_file_atomic(dir.path() / "7_1_a.txt", "older").ok());
  uint64_t n = 0;
  // The counter starts at 0, so this takes 7_0 and leaves 1. The next call finds 7_1 taken, uses
  // 7_2 and leaves 3.
  auto first = write_new_file(dir.path(), "7_", n, "_a.txt", "one");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->filename(), "7_0_a.txt");
  auto second = write_new_file(dir.path(), "7_", n, "_a.txt", "two");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->filename(), "7_2_a.txt");  // 7_1_a.txt was taken
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(*base::read_file(dir.path() / "7_1_a.txt"), "older");
  EXPECT_EQ(*base::read_file(*second), "two");
  size_t count = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++count;
  }
  EXPECT_EQ(count, 3u);  // no temporary file is left behind
  EXPECT_FALSE(write_new_file(dir.path() / "missing", "7_", n, "_a.txt", "x"));
}

TEST(ReplyFiles, ImageLinkTargets) {
  // x.png is linked twice but listed once, a plain link is no image, angle brackets are stripped,
  // and the code span is skipped.
  EXPECT_EQ(image_link_targets("![a](x.png) [b](y.png) ![c](x.png) ![d](<z.png>) `![e](w.png)`"),
            (std::vector<std::string>{"x.png", "z.png"}));
}

}  // namespace
}  // namespace mirvane::core
