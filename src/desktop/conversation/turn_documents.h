// The documents a turn wrote: which finished tool calls change files, the
// read-only commands among shell runs, the document file types, and the
// written or edited document of one tool item. Pure but for the regular
// file test of a local document (a stat, which never blocks on FIFOs).
#pragma once

#include "core/model/threads/chat_item.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace mirvane::desktop {

// The command only looks or opens a file for the user, by its first word.
bool is_read_only_command(std::string_view command);

// A Done tool item that may have changed files.
bool tool_item_changes_files(const core::ToolItem& tool);

// md, html, pdf, office files and the like (ASCII case ignored).
bool is_document_extension(const std::filesystem::path& path);

// Appends `path` unless an equal one is listed; `components_only`: equal
// only component by component, else also by their canonical forms.
void file_refs_push_unique(std::vector<std::filesystem::path>& refs, const std::filesystem::path& path,
                           bool components_only);

// The document a Done "Write" or "Edit" tool item wrote, joined to
// `folder` when relative; a local one only when it is a regular file.
void collect_written_document(const core::ToolItem& tool, const std::optional<std::filesystem::path>& folder,
                              bool remote, std::vector<std::filesystem::path>& documents);

}  // namespace mirvane::desktop
