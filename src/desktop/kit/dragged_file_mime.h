// How a file dragged inside the window travels in its drag: under its own
// mime type, as the JSON {"path","device","name"}. The file tree's rows
// write it; the places that take a dropped file read it back.
#pragma once

#include <QByteArray>

#include <filesystem>
#include <optional>
#include <string>

class QMimeData;

namespace mirvane::desktop {

inline constexpr const char* kDraggedFileMime = "application/x-mirvane-dragged-file";

// The file, the device that holds it (none: this machine) and its name.
struct DraggedFileBody {
  std::filesystem::path path;
  std::optional<std::string> device;
  std::string name;
  bool operator==(const DraggedFileBody&) const = default;
};

QByteArray dragged_file_body(const DraggedFileBody& file);

// The dragged file `mime` carries; none when it carries none, or a body
// that does not read as one.
std::optional<DraggedFileBody> dragged_file_of(const QMimeData& mime);

}  // namespace mirvane::desktop
