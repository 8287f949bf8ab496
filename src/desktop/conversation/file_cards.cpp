/*
 * Works out what a file card says from the path alone, plus a size the caller may know; it never
 * touches the disk. The extension decides the kind, the kind decides the icon, and the subtitle
 * joins extension and size or folder. For a group, the parents of all documents are reduced to
 * their shared folder, which is then shortened against the thread's folder or else the home
 * folder.
 */
#include "desktop/conversation/file_cards.h"

#include "core/model/i18n/i18n.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace mirvane::desktop {
namespace {

// Changes ASCII letters only and does not depend on the locale; bytes of other UTF-8 characters
// pass through.
std::string lower_ascii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// The extension without its dot. "archive.tar.gz" gives "gz"; ".bashrc" and "notes." give an empty
// string.
std::string extension_of(const std::filesystem::path& path) {
  const std::string ext = path.extension().string();
  return ext.size() > 1 ? ext.substr(1) : std::string();
}

// `inner` below `outer` (or equal): the relative path, else none.
std::optional<std::filesystem::path> below(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *o) return std::nullopt;
  }
  std::filesystem::path rest;
  for (; i != inner.end(); ++i) rest /= *i;
  return rest;
}

std::string name_of(const std::filesystem::path& p) {
  const std::filesystem::path name = p.filename();
  return name.empty() ? p.string() : name.string();
}

}  // namespace

FileKind file_kind_of(const std::filesystem::path& path) {
  const std::string ext = extension_of(path);
  // Counted in bytes; "markdown" with its 8 is the longest name that still gets compared. Anything
  // longer is shown as text.
  if (ext.empty() || ext.size() > 8) return FileKind::Text;
  const std::string e = lower_ascii(ext);
  auto in = [&e](std::initializer_list<std::string_view> list) {
    return std::find(list.begin(), list.end(), e) != list.end();
  };
  if (in({"md", "mdx", "markdown"})) return FileKind::Markdown;
  if (in({"htm", "html"})) return FileKind::Html;
  if (e == "svg") return FileKind::Svg;
  if (e == "pdf") return FileKind::Pdf;
  if (in({"png", "jpg", "jpeg", "gif", "bmp", "ico", "tif", "tiff", "webp"})) return FileKind::Image;
  if (in({"csv", "tsv"})) return FileKind::Table;
  // Only listed extensions count as binary; an unknown one falls through to text, so a new binary
  // format has to be added here.
  if (in({"o",   "a",    "so",   "gz",    "xz",   "7z",   "db",   "zip",   "tar",   "tgz",   "bz2",
          "rar", "dmg",  "pkg",  "exe",   "dll",  "jar",  "doc",  "xls",   "ppt",   "mp3",   "wav",
          "m4a", "ogg",  "mp4",  "mov",   "mkv",  "avi",  "ttf",  "otf",   "wasm",  "docx",  "xlsx",
          "pptx", "flac", "webm", "woff", "woff2", "dylib", "class", "sqlite"})) {
    return FileKind::Binary;
  }
  return FileKind::Text;
}

std::string_view file_kind_icon(FileKind kind) {
  switch (kind) {
    case FileKind::Markdown:
    case FileKind::Pdf:
      return "file-text";
    case FileKind::Html:
    case FileKind::Svg:
      return "globe";
    case FileKind::Image:
      return "image";
    case FileKind::Table:
      return "layout-grid";
    case FileKind::Binary:
      return "file";
    case FileKind::Text:
      break;
  }
  return "code";
}

// The unit is chosen from the exact count before rounding, so 1048575 shows as "1024.0 KB" and one
// byte more as "1.0 MB". Gigabytes get two decimals: 1610612736 gives "1.50 GB". Even the largest
// 64-bit count fits the buffer.
std::string format_file_size(uint64_t n) {
  char buf[64];
  const auto d = static_cast<double>(n);
  if (n <= 1023) {
    std::snprintf(buf, sizeof buf, "%llu B", static_cast<unsigned long long>(n));
  } else if (n <= 1048575) {
    std::snprintf(buf, sizeof buf, "%.1f KB", d / 1024.0);
  } else if (n <= 1073741823) {
    std::snprintf(buf, sizeof buf, "%.1f MB", d / 1048576.0);
  } else {
    std::snprintf(buf, sizeof buf, "%.2f GB", d / 1073741824.0);
  }
  return buf;
}

std::string file_card_subtitle(const std::filesystem::path& path, std::optional<uint64_t> size,
                               const std::optional<std::filesystem::path>& folder) {
  std::vector<std::string> parts;
  std::string ext = extension_of(path);
  if (!ext.empty()) {
    for (char& c : ext) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    parts.push_back(std::move(ext));
  }
  if (size) {
    // A known size hides the folder. Without one, "/p/docs/report.pdf" in the thread folder "/p"
    // gives "PDF · docs".
    parts.push_back(format_file_size(*size));
  } else if (folder) {
    const std::optional<std::filesystem::path> rel = below(path.parent_path(), *folder);
    // A file directly in the thread's folder has an empty relative path and adds no part, which
    // avoids a separator with nothing behind it.
    if (rel && !rel->empty()) parts.push_back(rel->string());
  }
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += " · ";
    out += p;
  }
  return out;
}

FileGroupCard file_group_card(const std::vector<std::filesystem::path>& documents,
                              const std::optional<std::filesystem::path>& folder,
                              const std::optional<std::filesystem::path>& home) {
  FileGroupCard card;
  const std::filesystem::path first = documents.empty() ? std::filesystem::path() : documents.front();
  card.title = core::i18n_translate_fmt("{name} ({count} files)",
                                        {{"name", name_of(first)}, {"count", std::to_string(documents.size())}});
  // A path without a parent, such as "a.md", stands for itself.
  auto parent = [](const std::filesystem::path& p) { return p.has_parent_path() ? p.parent_path() : p; };
  // The longest run of leading components all parents share.
  std::vector<std::filesystem::path> common;
  for (size_t k = 0; k < documents.size(); ++k) {
    const std::filesystem::path dir = parent(documents[k]);
    std::vector<std::filesystem::path> parts(dir.begin(), dir.end());
    // The first parent sets the run and each later one can only shorten it. "/p/docs" followed by
    // "/p/docs/sub" leaves "/p/docs".
    if (k == 0) {
      common = std::move(parts);
      continue;
    }
    size_t n = 0;
    while (n < common.size() && n < parts.size() && common[n] == parts[n]) ++n;
    common.resize(n);
  }
  std::filesystem::path shared;
  for (const auto& c : common) shared /= c;
  // A shared "/" alone counts as nothing shared, since opening the root would not help to find the
  // documents. The thread's folder is taken instead, or else the folder of the first document.
  if (!shared.empty() && shared.has_relative_path()) {
    card.folder = shared;
  } else if (folder) {
    card.folder = *folder;
  } else {
    card.folder = parent(first);
  }
  // The thread's folder is tried before home, so a project inside the home folder shows paths
  // relative to the project. If the group lies in the thread's folder itself, its name is shown,
  // as the relative path would be empty.
  if (folder) {
    if (std::optional<std::filesystem::path> rel = below(card.folder, *folder)) {
      card.folder_text = rel->empty() ? name_of(*folder) : rel->string();
      return card;
    }
  }
  if (home) {
    if (std::optional<std::filesystem::path> rel = below(card.folder, *home)) {
      card.folder_text = rel->empty() ? std::string("~") : "~/" + rel->string();
      return card;
    }
  }
  card.folder_text = card.folder.string();
  return card;
}

}  // namespace mirvane::desktop
