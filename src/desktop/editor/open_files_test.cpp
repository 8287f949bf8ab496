#include "desktop/editor/open_files.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

using View = OpenFile::View;

std::vector<std::string> names(const OpenFiles& m) {
  std::vector<std::string> out;
  for (const auto& f : m.files()) out.push_back(f.path.filename().string());
  return out;
}

TEST(OpenFiles, OpeningPlacesAfterTheActiveEntryAndSelectsExisting) {
  OpenFiles m;
  EXPECT_TRUE(m.open(std::nullopt, "/p/A"));
  EXPECT_TRUE(m.open(std::nullopt, "/p/B"));
  EXPECT_TRUE(m.open(std::nullopt, "/p/C"));
  m.select(1);
  EXPECT_TRUE(m.open(std::nullopt, "/p/D"));
  EXPECT_EQ(names(m), (std::vector<std::string>{"A", "B", "D", "C"}));
  EXPECT_EQ(m.current(), 2u);
  // Already open, even showing a message: selected, nothing to read.
  m.apply_read(std::nullopt, "/p/A", FileContent::message("gone"), std::nullopt);
  EXPECT_FALSE(m.open(std::nullopt, "/p/A"));
  EXPECT_EQ(m.current(), 0u);
  EXPECT_EQ(m.files()[0].message, "gone");
  // The same path on another device is another entry.
  EXPECT_TRUE(m.open(std::string("dev"), "/p/A"));
  EXPECT_EQ(m.files().size(), 5u);
  EXPECT_EQ(m.files()[1].view, View::loading);
  EXPECT_EQ(m.files()[1].message, "Loading\u2026");
}

TEST(OpenFiles, ReadsLandOnlyOnAnEntryStillLoading) {
  OpenFiles m;
  m.open(std::string("dev"), "/p/a.rs");
  m.close(0);
  // The closed entry's result is dropped.
  m.apply_read(std::string("dev"), "/p/a.rs", FileContent::text("old"), std::nullopt);
  EXPECT_TRUE(m.files().empty());
  // Opened again: the new loading entry takes the first result.
  m.open(std::string("dev"), "/p/a.rs");
  m.apply_read(std::string("dev"), "/p/a.rs", FileContent::text("first"), std::nullopt);
  EXPECT_EQ(m.files()[0].view, View::editor);
  EXPECT_EQ(m.files()[0].text, "first");
  // A late duplicate never replaces a loaded editor (it may hold edits).
  m.note_edit(0);
  m.apply_read(std::string("dev"), "/p/a.rs", FileContent::text("late"), std::nullopt);
  EXPECT_EQ(m.files()[0].text, "first");
  EXPECT_TRUE(m.files()[0].dirty);
  EXPECT_EQ(m.files()[0].text_version, 1u);
}

TEST(OpenFiles, DirtyMarkNotifiesOnceAndSavesClearItOnlyAtTheirRevision) {
  OpenFiles m;
  int notes = 0;
  m.open(std::nullopt, "/p/a.txt");
  m.apply_read(std::nullopt, "/p/a.txt", FileContent::text("a\r\nb\r\n"), FileStamp{1, 6});
  EXPECT_EQ(m.files()[0].text, "a\nb\n");
  m.changed.connect([&] { ++notes; });
  m.note_edit(0);
  m.note_edit(0);
  EXPECT_EQ(notes, 1);
  auto job = m.begin_save(0, "a\nb\nc\n");
  ASSERT_TRUE(job);
  EXPECT_EQ(job->bytes, "a\r\nb\r\nc\r\n");
  EXPECT_EQ(job->expected, (FileStamp{1, 6}));
  // Typing while the save runs: the save lands, the mark stays.
  m.note_edit(0);
  m.finish_save(*job, true, FileStamp{2, 9});
  EXPECT_TRUE(m.files()[0].dirty);
  EXPECT_EQ(m.files()[0].stamp, (FileStamp{2, 9}));
  auto second = m.begin_save(0, "a\nb\nc\nd\n");
  m.finish_save(*second, false, std::nullopt);
  EXPECT_TRUE(m.files()[0].dirty);
  m.finish_save(*m.begin_save(0, "x"), true, FileStamp{3, 1});
  EXPECT_FALSE(m.files()[0].dirty);
  // An entry showing a message has nothing to save.
  m.open(std::nullopt, "/p/b.bin");
  m.apply_read(std::nullopt, "/p/b.bin", FileContent::message("Binary file is not displayed"), std::nullopt);
  EXPECT_FALSE(m.begin_save(1, "x"));
}

TEST(OpenFiles, ReloadsApplyOnlyToCleanUneditedLocalEditors) {
  OpenFiles m;
  m.open(std::nullopt, "/p/clean");
  m.apply_read(std::nullopt, "/p/clean", FileContent::text("v1"), FileStamp{1, 2});
  m.open(std::nullopt, "/p/dirty");
  m.apply_read(std::nullopt, "/p/dirty", FileContent::text("v1"), FileStamp{1, 2});
  m.note_edit(1);
  m.open(std::string("dev"), "/p/remote");
  m.apply_read(std::string("dev"), "/p/remote", FileContent::text("v1"), std::nullopt);
  m.open(std::nullopt, "/p/msg");
  m.apply_read(std::nullopt, "/p/msg", FileContent::message("Not a file"), std::nullopt);
  auto probes = m.reload_probes();
  ASSERT_EQ(probes.size(), 1u);
  EXPECT_EQ(probes[0].path, "/p/clean");

  // An edit after the pass started wins over the pass.
  m.note_edit(0);
  m.apply_reload(probes[0], LocalRead{FileContent::text("v2"), FileStamp{5, 2}});
  EXPECT_EQ(m.files()[0].text, "v1");

  OpenFiles n;
  n.open(std::nullopt, "/p/a");
  n.apply_read(std::nullopt, "/p/a", FileContent::text("v1"), FileStamp{1, 2});
  auto p = n.reload_probes().at(0);
  // Became binary: the old text stays, the new stamp is kept.
  n.apply_reload(p, LocalRead{FileContent::message("Binary file is not displayed"), FileStamp{7, 9}});
  EXPECT_EQ(n.files()[0].text, "v1");
  EXPECT_EQ(n.files()[0].stamp, (FileStamp{7, 9}));
  p = n.reload_probes().at(0);
  n.apply_reload(p, LocalRead{FileContent::text("v3"), FileStamp{8, 2}});
  EXPECT_EQ(n.files()[0].text, "v3");
  EXPECT_EQ(n.files()[0].text_version, 2u);
  EXPECT_FALSE(n.files()[0].dirty);
}

TEST(OpenFiles, ClosingMovesTheActiveEntry) {
  OpenFiles m;
  for (const char* p : {"/A", "/B", "/C"}) m.open(std::nullopt, p);
  m.close(2);
  EXPECT_EQ(m.current(), 1u);
  m.open(std::nullopt, "/C");
  m.close(0);
  EXPECT_EQ(names(m), (std::vector<std::string>{"B", "C"}));
  EXPECT_EQ(m.current(), 1u);
  m.clear();
  EXPECT_FALSE(m.current());
  m.close(0);  // out of range: nothing
}

}  // namespace
}  // namespace mirvane::desktop
