// What the file cards under a turn show: a document's kind, its size text
// and subtitle, and the group card of three documents or more (its title,
// folder and folder text). Pure.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::desktop {

enum class FileKind { Markdown, Html, Svg, Pdf, Image, Table, Text, Binary };

FileKind file_kind_of(const std::filesystem::path& path);
// The icon of a kind's card.
std::string_view file_kind_icon(FileKind kind);

// "12 B", "2.0 KB", "1.5 MB", "1.00 GB".
std::string format_file_size(uint64_t bytes);

// The extension in ASCII capitals, then the size when known, else the
// folder relative to `folder` when the file lies below it but not in it;
// joined with " · ".
std::string file_card_subtitle(const std::filesystem::path& path, std::optional<uint64_t> size,
                               const std::optional<std::filesystem::path>& folder);

struct FileGroupCard {
  std::string title;  // "{name} ({count} files)"
  std::filesystem::path folder;
  std::string folder_text;
};
// `home`: this computer's home folder, for a thread of this computer.
FileGroupCard file_group_card(const std::vector<std::filesystem::path>& documents,
                              const std::optional<std::filesystem::path>& folder,
                              const std::optional<std::filesystem::path>& home);

}  // namespace mirvane::desktop
