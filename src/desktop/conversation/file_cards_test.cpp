/*
 * Checks the kinds, size texts, subtitles and group cards on made-up paths; none of the files has
 * to exist. Many cases sit right at a limit, where a small change in the code would show first.
 */
#include "desktop/conversation/file_cards.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

TEST(FileCards, KindsAndSizes) {
  EXPECT_EQ(file_kind_of("photo.PNG"), FileKind::Image);
  EXPECT_EQ(file_kind_of("notes.markdown"), FileKind::Markdown);
  EXPECT_EQ(file_kind_of("a.o"), FileKind::Binary);
  EXPECT_EQ(file_kind_of("lib.a"), FileKind::Binary);
  EXPECT_EQ(file_kind_of("x.c"), FileKind::Text);
  EXPECT_EQ(file_kind_of("x.markdownx"), FileKind::Text);  // over 8 bytes
  EXPECT_EQ(file_kind_of("Makefile"), FileKind::Text);
  EXPECT_EQ(file_kind_icon(FileKind::Html), "globe");
  // Both sides of the unit limits: 1023 stays in bytes, and 1048575 stays in KB though it rounds
  // to 1024.0.
  const std::pair<uint64_t, const char*> sizes[] = {
      {0, "0 B"},          {1023, "1023 B"},       {1024, "1.0 KB"},      {1048575, "1024.0 KB"},
      {1048576, "1.0 MB"}, {1073741824, "1.00 GB"}, {2048, "2.0 KB"},
  };
  for (const auto& [n, text] : sizes) EXPECT_EQ(format_file_size(n), text) << n;
}

TEST(FileCards, SubtitleShowsSizeHereAndTheFolderElsewhere) {
  const std::filesystem::path folder = "/p";
  EXPECT_EQ(file_card_subtitle("/p/docs/report.pdf", 2048, folder), "PDF · 2.0 KB");
  EXPECT_EQ(file_card_subtitle("/p/docs/report.pdf", std::nullopt, folder), "PDF · docs");
  // No extension, no size and directly in the folder: no part is left, so the subtitle is empty.
  EXPECT_EQ(file_card_subtitle("/p/README", std::nullopt, folder), "");
  EXPECT_EQ(file_card_subtitle("/elsewhere/a.md", std::nullopt, folder), "MD");
  // Only the ASCII letter is raised; the two bytes of the umlaut must come through unchanged.
  EXPECT_EQ(file_card_subtitle("/p/a.äb", std::nullopt, folder), "äB");
}

TEST(FileCards, GroupCardNamesTheSharedFolder) {
  // The third document lies one level deeper, so the shared folder must be cut back to "/p/docs".
  const std::vector<std::filesystem::path> docs = {"/p/docs/a.md", "/p/docs/b.md", "/p/docs/sub/c.md"};
  FileGroupCard card = file_group_card(docs, std::filesystem::path("/p"), std::nullopt);
  EXPECT_EQ(card.title, "a.md (3 files)");
  EXPECT_EQ(card.folder, "/p/docs");
  EXPECT_EQ(card.folder_text, "docs");
  // The group lies in the thread's folder itself, so the text is that folder's own name. The same
  // case for home gives "~" below.
  EXPECT_EQ(file_group_card(docs, std::filesystem::path("/p/docs"), std::nullopt).folder_text, "docs");
  // Under the home folder; outside both, the whole path.
  EXPECT_EQ(file_group_card(docs, std::nullopt, std::filesystem::path("/p")).folder_text, "~/docs");
  EXPECT_EQ(file_group_card(docs, std::nullopt, std::filesystem::path("/p/docs")).folder_text, "~");
  EXPECT_EQ(file_group_card(docs, std::nullopt, std::nullopt).folder_text, "/p/docs");
  // Nothing shared but the root: the thread's folder, else the first
  // document's folder.
  const std::vector<std::filesystem::path> apart = {"/a/x.md", "/b/y.md", "/c/z.md"};
  EXPECT_EQ(file_group_card(apart, std::filesystem::path("/w"), std::nullopt).folder, "/w");
  EXPECT_EQ(file_group_card(apart, std::nullopt, std::nullopt).folder, "/a");
}

}  // namespace
}  // namespace mirvane::desktop
