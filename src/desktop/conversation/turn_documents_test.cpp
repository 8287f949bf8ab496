/*
 * Checks the free functions that judge what a turn's tool calls did to files, from the wording of
 * a shell command to the document a write or edit left behind. Tool items are built in memory by
 * one helper, and only the last test touches the disk, in a temporary directory. There successive
 * calls share one output vector, so the assertions cover a whole sequence and its order.
 */
#include "desktop/conversation/turn_documents.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace mirvane::desktop {
namespace {

// Fills title, status and detail only; a test that needs `path` assigns it on the returned item.
core::ToolItem tool(std::string title, core::ToolStatus status = core::ToolStatus::Done,
                    std::optional<std::string> detail = std::nullopt) {
  core::ToolItem t;
  t.title = std::move(title);
  t.status = status;
  t.detail = std::move(detail);
  return t;
}

TEST(TurnDocuments, ReadOnlyCommandsGoByTheirFirstWord) {
  // A redirection or a pipe makes a reading command count as writing, with or without a space
  // after the bar. Whole words are compared, so `lsx` is not `ls`, while letter case and a
  // trailing `.exe` make no difference.
  const std::pair<const char*, bool> cases[] = {
      {"ls -la", true},           {"  ", true},          {"ls > out.txt", false}, {"cat a | tee b", false},
      {"cat a |tee b", false},    {"git commit", false}, {"Get-Content file.txt", true},
      {"Explorer.exe .", true},   {"cat a && rm b", true}, {"sudo ls", false},    {"xdg-open x.md", true},
      {"select-string x", true},  {"lsx", false},
  };
  for (const auto& [command, read_only] : cases) EXPECT_EQ(is_read_only_command(command), read_only) << command;
}

TEST(TurnDocuments, WhichToolsChangeFiles) {
  EXPECT_FALSE(tool_item_changes_files(tool("Run", core::ToolStatus::Done, "ls -la")));
  EXPECT_TRUE(tool_item_changes_files(tool("Run", core::ToolStatus::Done, "git commit -m x")));
  EXPECT_FALSE(tool_item_changes_files(tool("Write", core::ToolStatus::Running, "notes.md")));
  EXPECT_TRUE(tool_item_changes_files(tool("Write", core::ToolStatus::Done, "notes.md")));
  EXPECT_FALSE(tool_item_changes_files(tool("Read", core::ToolStatus::Done, "notes.md")));
  // Without a detail there is no command to judge, and the item then counts as changing files.
  EXPECT_TRUE(tool_item_changes_files(tool("Run")));
  EXPECT_FALSE(tool_item_changes_files(tool("Write", core::ToolStatus::Failed, "notes.md")));
}

TEST(TurnDocuments, DocumentTypesIgnoreCase) {
  for (const char* p : {"a.md", "b.PDF", "c.docx", "d.Markdown", "e.numbers"}) EXPECT_TRUE(is_document_extension(p)) << p;
  // `x.` has only a dot as its extension and `Makefile` has none at all.
  for (const char* p : {"main.rs", "logo.png", "Makefile", "x.", "notes.mdown"}) {
    EXPECT_FALSE(is_document_extension(p)) << p;
  }
}

TEST(TurnDocuments, WrittenDocumentsOfLocalAndRemoteThreads) {
  QTemporaryDir dir;
  const std::filesystem::path folder = dir.path().toStdString();
  std::ofstream(folder / "notes.md") << "# Notes\n";
  std::ofstream(folder / "logo.png") << "png";
  std::ofstream(folder / "main.rs") << "fn main() {}";
  // The FIFO carries a document's extension, so only the regular file test can reject it.
  ASSERT_EQ(mkfifo((folder / "pipe.md").c_str(), 0600), 0);
  std::vector<std::filesystem::path> docs;
  collect_written_document(tool("Edit", core::ToolStatus::Done, "notes.md"), folder, false, docs);
  // The same file named absolutely and through a detour is one entry.
  core::ToolItem absolute = tool("Write");
  absolute.path = folder / "sub" / ".." / "notes.md";
  // `sub` must exist, or the system could not resolve `sub/../notes.md` to the file.
  std::filesystem::create_directory(folder / "sub");
  collect_written_document(absolute, folder, false, docs);
  for (const char* other : {"logo.png", "main.rs", "missing.md", "pipe.md"}) {
    collect_written_document(tool("Edit", core::ToolStatus::Done, other), folder, false, docs);
  }
  collect_written_document(tool("Read", core::ToolStatus::Done, "notes.md"), folder, false, docs);
  collect_written_document(tool("Edit", core::ToolStatus::Done, "notes.md"), std::nullopt, false, docs);
  // Eight calls leave one entry, in the spelling that came first.
  ASSERT_EQ(docs, std::vector<std::filesystem::path>{folder / "notes.md"});

  // A remote file is not looked for here; only equal components match.
  std::vector<std::filesystem::path> remote;
  collect_written_document(tool("Edit", core::ToolStatus::Done, "missing.md"), std::filesystem::path("/r"), true, remote);
  collect_written_document(tool("Write", core::ToolStatus::Done, "/r/missing.md"), std::filesystem::path("/r"), true, remote);
  // Its components differ from `/r/missing.md`, so it stays a second entry.
  collect_written_document(tool("Write", core::ToolStatus::Done, "/r/x/../missing.md"), std::filesystem::path("/r"), true, remote);
  EXPECT_EQ(remote, (std::vector<std::filesystem::path>{"/r/missing.md", "/r/x/../missing.md"}));
}

}  // namespace
}  // namespace mirvane::desktop
