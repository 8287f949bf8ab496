#include "desktop/surfaces/web/preview_read.h"

#include "core/model/i18n/i18n.h"
#include "desktop/editor/file_content.h"
#include "desktop/editor/local_files.h"
#include "desktop/surfaces/file_tree.h"
#include "desktop/surfaces/file_tree_bounds.h"

#include <algorithm>

namespace mirvane::desktop {

namespace {

PreviewBytes message(std::string_view english, std::string detail = {}) {
  return PreviewBytes{std::nullopt, core::i18n_translate_owned(english), std::move(detail), {}, false};
}

PreviewBytes leads_outside(const std::filesystem::path& real) {
  PreviewBytes refused = message("This file leads outside the project", real.string());
  refused.outside = true;
  return refused;
}

// Where `project` and `path` lead on `device`, as its realpath prints them.
base::Result<std::pair<std::filesystem::path, std::filesystem::path>> device_real_paths(
    const DeviceFileCalls& calls, const std::string& device, const std::filesystem::path& project,
    const std::filesystem::path& path) {
  // The paths are arguments of their own, never part of a script.
  auto run = calls.exec(device, {"realpath", "--", project.string(), path.string()});
  if (!run.ok()) return std::move(run).error();
  const std::string& out = run.value().stdout_text;
  const auto first = out.find('\n');
  const auto second = first == std::string::npos ? first : out.find('\n', first + 1);
  if (run.value().exit_code != 0 || second == std::string::npos)
    return base::Error("could not find where the path leads: " + run.value().stderr_text);
  return std::pair{std::filesystem::path(out.substr(0, first)),
                   std::filesystem::path(out.substr(first + 1, second - first - 1))};
}

// The refusal of a path under `project` that leads out of it, if it does.
std::optional<PreviewBytes> outside_project(const std::optional<std::string>& device,
                                            const std::filesystem::path& path, const DeviceFileCalls& calls,
                                            const std::optional<std::filesystem::path>& project) {
  if (!project || !path_inside(*project, path)) return std::nullopt;
  if (!device) {
    if (really_inside(*project, path)) return std::nullopt;
    return leads_outside(real_path(path).value_or(path));
  }
  auto real = device_real_paths(calls, *device, *project, path);
  if (!real.ok()) return message("Could not read file", real.error().full());
  if (path_inside(real.value().first, real.value().second)) return std::nullopt;
  return leads_outside(real.value().second);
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
  if (auto refused = outside_project(device, path, calls, project)) return std::move(*refused);
  std::string bytes;
  if (device) {
    auto read = read_device_file(calls, *device, path, kMaxOpenBytes);
    if (!read.ok()) return message("Could not read file", read.error().full());
    bytes = std::move(read).value();
  } else {
    LocalBytes read = read_local_bytes(path);
    if (!read.bytes) {
      if (read.failed) return message("Could not read file", std::move(read.message));
      return PreviewBytes{std::nullopt, std::move(read.message), {}, {}, false};
    }
    bytes = std::move(*read.bytes);
  }
  if (bytes.empty()) return message("File is empty");
  if (text_preview_kind(kind)) {
    const std::string_view probe(bytes.data(), std::min(bytes.size(), kBinaryProbeBytes));
    if (probe.find('\0') != std::string_view::npos) return message("Binary file preview is not supported");
  }
  std::filesystem::path real;
  if (!device) real = real_path(path).value_or(path);
  return PreviewBytes{std::move(bytes), {}, {}, std::move(real), false};
}

}  // namespace mirvane::desktop
