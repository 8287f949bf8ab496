// What the file preview reads: the file's bytes from this computer or from
// another device (its size and real path from that device's service, its
// bytes from its agent service), at most 8 MiB, or the
// message shown in their place. Blocking: run it off the UI thread.
#pragma once

#include "desktop/conversation/device_image_copy.h"
#include "desktop/conversation/file_cards.h"

#include <filesystem>
#include <optional>
#include <string>

namespace mirvane::desktop {

struct PreviewBytes {
  // The whole file; none when a message shows instead.
  std::optional<std::string> bytes;
  // Translated: "Binary file preview is not supported", "File is empty",
  // "Not a file", the too-large text, or "Could not read file" with the
  // failure's text in `detail`.
  std::string message;
  std::string detail;
  // This computer's file as it opens (links and ".." resolved); empty for
  // another device's.
  std::filesystem::path real;
  // Refused as leading outside the project.
  bool outside = false;
};

// A binary kind is refused without reading. The text kinds (text,
// Markdown, HTML, SVG, tables) are refused as binary when a zero byte is
// among their first 8,192 bytes. A path under `project` (a folder on the
// same device) whose real path leads out of it is refused unread with
// "This file leads outside the project" (the real path in `detail`): on
// this computer by real_path, on another device by the real paths its
// service's "fs.stat" gives of both, which must answer.
PreviewBytes read_preview_bytes(const std::optional<std::string>& device, const std::filesystem::path& path,
                                FileKind kind, const DeviceFileCalls& calls,
                                const std::optional<std::filesystem::path>& project = std::nullopt);

// Whether a kind previews as text that can be copied, shown as source and
// opened in the editor.
bool text_preview_kind(FileKind kind);

}  // namespace mirvane::desktop
