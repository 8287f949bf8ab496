#include "desktop/surfaces/web/preview_read.h"

#include "core/model/i18n/i18n.h"
#include "desktop/editor/file_content.h"
#include "desktop/editor/local_files.h"

#include <algorithm>

namespace mirvane::desktop {

namespace {

PreviewBytes message(std::string_view english, std::string detail = {}) {
  return PreviewBytes{std::nullopt, core::i18n_translate_owned(english), std::move(detail)};
}

}  // namespace

bool text_preview_kind(FileKind kind) {
  return kind == FileKind::Text || kind == FileKind::Markdown || kind == FileKind::Html || kind == FileKind::Svg ||
         kind == FileKind::Table;
}

PreviewBytes read_preview_bytes(const std::optional<std::string>& device, const std::filesystem::path& path,
                                FileKind kind, const DeviceFileCalls& calls) {
  if (kind == FileKind::Binary) return message("Binary file preview is not supported");
  std::string bytes;
  if (device) {
    auto read = read_device_file(calls, *device, path, kMaxOpenBytes);
    if (!read.ok()) return message("Could not read file", read.error().full());
    bytes = std::move(read).value();
  } else {
    LocalBytes read = read_local_bytes(path);
    if (!read.bytes) {
      if (read.failed) return message("Could not read file", std::move(read.message));
      return PreviewBytes{std::nullopt, std::move(read.message), {}};
    }
    bytes = std::move(*read.bytes);
  }
  if (bytes.empty()) return message("File is empty");
  if (text_preview_kind(kind)) {
    const std::string_view probe(bytes.data(), std::min(bytes.size(), kBinaryProbeBytes));
    if (probe.find('\0') != std::string_view::npos) return message("Binary file preview is not supported");
  }
  return PreviewBytes{std::move(bytes), {}, {}};
}

}  // namespace mirvane::desktop
