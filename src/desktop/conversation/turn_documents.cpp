/*
 * Decides from a tool item's title, detail and status whether the tool may have changed files, and
 * gathers the documents that finished writes and edits produced. Both paths accept only tools that
 * are done and split the title into a label and a detail first. For a run command the detail is
 * then judged by its text, for a write or edit it can serve as the file's path. Nothing is kept
 * between calls; the caller owns the list of documents.
 */
#include "desktop/conversation/turn_documents.h"

#include "base/utf8.h"
#include "core/model/threads/tool_describe.h"
#include "desktop/conversation/tool_text.h"

#include <algorithm>
#include <array>
#include <string>
#include <system_error>

namespace mirvane::desktop {
namespace {

// Bytes outside A to Z pass unchanged, so UTF-8 text stays intact and the locale plays no part.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

// An empty command counts as read-only. A '>' anywhere rules it out, even inside quotes, so grep
// "a>b" x gives false. Otherwise the first word decides, whatever its case: "LS -la" is looked up
// as "ls", and a program not listed gives false.
bool is_read_only_command(std::string_view command) {
  const std::string_view c = base::trim_unicode_space(command);
  if (c.empty()) return true;
  if (c.find('>') != std::string_view::npos || c.find("| tee") != std::string_view::npos ||
      c.find("|tee") != std::string_view::npos) {
    return false;
  }
  size_t end = 0;
  while (end < c.size() && !is_blank(c[end])) ++end;
  // Entries must be lower case, as the word is lowered before the lookup. The array size has to
  // match the list: too small does not compile, too large leaves empty entries at the end.
  static constexpr std::array<std::string_view, 34> kPrograms = {
      "ls",    "ll",     "la",       "wc",       "fd",           "rg",           "du",           "df",
      "dir",   "cat",    "pwd",      "type",     "head",         "tail",         "less",         "more",
      "stat",  "file",   "find",     "grep",     "tree",         "open",         "egrep",        "fgrep",
      "which", "where",  "start",    "whoami",   "xdg-open",     "explorer",     "get-content",  "explorer.exe",
      "get-childitem", "select-string"};
  const std::string word = lower_ascii(c.substr(0, end));
  return std::find(kPrograms.begin(), kPrograms.end(), word) != kPrograms.end();
}

bool tool_item_changes_files(const core::ToolItem& tool) {
  if (tool.status != core::ToolStatus::Done) return false;
  const std::optional<std::string_view> detail =
      tool.detail ? std::optional<std::string_view>(*tool.detail) : std::nullopt;
  const ToolTitleSplit split = split_tool_title(tool.title, detail);
  const std::string_view label = split.label;
  if (label == "Web" || label == "Read" || label == "Search" || label == "View image" || label == "Update todos") {
    return false;
  }
  // A run without a detail counts as a change, since there is no command to judge. So does any
  // label not named here.
  if (label == "Run") return !split.detail || !is_read_only_command(*split.detail);
  return true;
}

bool is_document_extension(const std::filesystem::path& path) {
  static constexpr std::array<std::string_view, 21> kDocuments = {
      "md",  "mdx", "htm", "svg",  "pdf",  "csv",  "tsv",  "doc",   "xls",   "ppt",     "key",
      "txt", "rtf", "html", "docx", "xlsx", "pptx", "epub", "pages", "numbers", "markdown"};
  std::string ext = path.extension().string();
  // The extension includes its dot, so a size below 2 means none at all or a name ending in a dot.
  // "Report.MD" gives ".MD" and is looked up as "md".
  if (ext.size() < 2) return false;
  ext = lower_ascii(std::string_view(ext).substr(1));
  return std::find(kDocuments.begin(), kDocuments.end(), ext) != kDocuments.end();
}

// Keeps the first spelling of a path and the order of arrival. With components_only the disk is
// never consulted, so "/a/./b.md" and "/a/b.md" both stay; without it they count as one.
void file_refs_push_unique(std::vector<std::filesystem::path>& refs, const std::filesystem::path& path,
                           bool components_only) {
  auto canonical = [](const std::filesystem::path& p) {
    // Resolves links in the part of the path that exists; on an error the path is just tidied as
    // text.
    std::error_code ec;
    std::filesystem::path c = std::filesystem::weakly_canonical(p, ec);
    return ec ? p.lexically_normal() : c;
  };
  for (const std::filesystem::path& r : refs) {
    if (r == path) return;
    if (!components_only && canonical(r) == canonical(path)) return;
  }
  refs.push_back(path);
}

void collect_written_document(const core::ToolItem& tool, const std::optional<std::filesystem::path>& folder,
                              bool remote, std::vector<std::filesystem::path>& documents) {
  if (tool.status != core::ToolStatus::Done) return;
  const std::optional<std::string_view> detail =
      tool.detail ? std::optional<std::string_view>(*tool.detail) : std::nullopt;
  const ToolTitleSplit split = split_tool_title(tool.title, detail);
  if (split.label != "Write" && split.label != "Edit") return;
  std::filesystem::path path;
  // The item's own path wins over the one in the title.
  if (tool.path) {
    path = *tool.path;
  } else if (split.detail) {
    path = std::filesystem::path(std::string(*split.detail));
  } else {
    return;
  }
  if (path.empty()) return;
  if (path.is_relative()) {
    // A relative path means nothing without the folder, so it is dropped. With folder "/work",
    // "notes.md" becomes "/work/notes.md".
    if (!folder) return;
    path = *folder / path;
  }
  // The image test goes first: a type that counts as both is left out.
  if (core::is_image_file(path) || !is_document_extension(path)) return;
  // For a remote item the local disk says nothing about the file, so this check is skipped and
  // duplicates are compared by components alone. Locally, a file deleted since the write is left
  // out.
  if (!remote) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return;
  }
  file_refs_push_unique(documents, path, remote);
}

}  // namespace mirvane::desktop
