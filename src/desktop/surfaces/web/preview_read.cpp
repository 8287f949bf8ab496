/*
 * Reads a file for the preview, or produces the message that takes its place. The checks run from
 * cheapest to dearest: the kind, then where the path really leads, then the read itself, then a
 * look at the bytes. On another device the check's stat is handed on to the read, and a refusal at
 * any step returns at once, without bytes.
 */
#include "desktop/surfaces/web/preview_read.h"

#include "core/model/i18n/i18n.h"
#include "desktop/editor/file_content.h"
#include "desktop/editor/local_files.h"
#include "desktop/surfaces/file_tree.h"
#include "desktop/surfaces/file_tree_bounds.h"

#include <algorithm>

namespace mirvane::desktop {

namespace {

// Only `english` is translated; `detail` carries a path or failure text as it stands.
PreviewBytes message(std::string_view english, std::string detail = {}) {
  return PreviewBytes{std::nullopt, core::i18n_translate_owned(english), std::move(detail), {}, false};
}

PreviewBytes leads_outside(const std::filesystem::path& real) {
  PreviewBytes refused = message("This file leads outside the project", real.string());
  refused.outside = true;
  return refused;
}

// Where `path` leads on `device`, as its service's "fs.stat" tells: an
// error when nothing is there or the device cannot say.
base::Result<DeviceFileStat> device_real_path(const DeviceFileCalls& calls, const std::string& device,
                                              const std::filesystem::path& path) {
  auto stat = stat_device_file(calls, device, path);
  if (!stat.ok()) return std::move(stat).error();
  // A successful call may still hold no stat, or one without a real path. Both count as errors, so
  // the caller refuses the file instead of comparing an empty path.
  if (!stat.value() || stat.value()->real.empty())
    return base::Error("could not find where the path leads: " + path.string());
  return std::move(*stat.value());
}

// What the checks before a read found: a refusal, or on another device the
// stat of the file inside the project (its size for the read).
struct Checked {
  std::optional<PreviewBytes> refused;
  std::optional<DeviceFileStat> stat;
};

// The refusal of a path under `project` that leads out of it, if it does.
Checked outside_project(const std::optional<std::string>& device, const std::filesystem::path& path,
                        const DeviceFileCalls& calls, const std::optional<std::filesystem::path>& project) {
  // The rule applies to paths that lie under the project as written. With no project, or a path
  // elsewhere, nothing is refused and no stat is passed on.
  if (!project || !path_inside(*project, path)) return {};
  if (!device) {
    if (really_inside(*project, path)) return {};
    return {leads_outside(real_path(path).value_or(path)), std::nullopt};
  }
  // The project's own path is resolved too, since it may be a link. If /via points to /project,
  // the file /via/a.txt really is /project/a.txt, which lies under /project but not under /via.
  auto root = device_real_path(calls, *device, *project);
  if (!root.ok()) return {message("Could not read file", root.error().full()), std::nullopt};
  auto file = device_real_path(calls, *device, path);
  if (!file.ok()) return {message("Could not read file", file.error().full()), std::nullopt};
  if (!path_inside(root.value().real, file.value().real)) return {leads_outside(file.value().real), std::nullopt};
  return {std::nullopt, std::move(file).value()};
}

}  // namespace

bool text_preview_kind(FileKind kind) {
  return kind == FileKind::Text || kind == FileKind::Markdown || kind == FileKind::Html || kind == FileKind::Svg ||
         kind == FileKind::Table;
}

PreviewBytes read_preview_bytes(const std::optional<std::string>& device, const std::filesystem::path& path,
                                FileKind kind, const DeviceFileCalls& calls,
                                const std::optional<std::filesystem::path>& project) {
  if (kind == FileKind::Binary) return message("Binary file preview is not supported");
  Checked checked = outside_project(device, path, calls, project);
  if (checked.refused) return std::move(*checked.refused);
  std::string bytes;
  if (device) {
    auto read = read_device_file(calls, *device, path, kMaxOpenBytes, checked.stat);
    if (!read.ok()) return message("Could not read file", read.error().full());
    bytes = std::move(read).value();
  } else {
    LocalBytes read = read_local_bytes(path);
    if (!read.bytes) {
      // A failed read shows the general text with the cause as its detail. Otherwise
      // `read.message` is itself the text to show and takes the main place.
      if (read.failed) return message("Could not read file", std::move(read.message));
      return PreviewBytes{std::nullopt, std::move(read.message), {}, {}, false};
    }
    bytes = std::move(*read.bytes);
  }
  if (bytes.empty()) return message("File is empty");
  if (text_preview_kind(kind)) {
    // The length is capped by the file's own, so a 300-byte file is probed for 300 bytes and the
    // view never runs past the end.
    const std::string_view probe(bytes.data(), std::min(bytes.size(), kBinaryProbeBytes));
    if (probe.find('\0') != std::string_view::npos) return message("Binary file preview is not supported");
  }
  std::filesystem::path real;
  // If the real path can't be found, the path as given stands in, so a local file that was read
  // still has a path to open.
  if (!device) real = real_path(path).value_or(path);
  return PreviewBytes{std::move(bytes), {}, {}, std::move(real), false};
}

}  // namespace mirvane::desktop
