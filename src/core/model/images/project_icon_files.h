// Project icons from files: an image the user picked, and the best logo or
// icon file found in a project folder (for the projects UI and for
// `projects.logo` of device sync). Plain blocking functions that read files;
// callers run them off the user interface thread. None of them says why it
// gives none.
#pragma once

#include "core/model/images/project_icon.h"
#include "core/model/workspaces/workspace.h"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mirvane::core {

// A picked PNG, JPEG, WebP or SVG file (by extension, ASCII case ignored) as
// a `Png` icon: the fitted image as a Base64 PNG.
std::optional<ProjectIcon> project_icon_from_file(const std::filesystem::path& path);

// The files of a project folder that look like its logo or icon, best first:
// by name rank (a project-name variant, then "logo", "app-logo", "logomark",
// "logo-mark", "app-icon", "appicon", "icon", "favicon"), then folder depth
// (at most 5; build, dependency and hidden folders other than .github are
// not entered; links are skipped), then path.
std::vector<std::pair<std::filesystem::path, IconImageFormat>> find_project_icon_candidates(
    const std::filesystem::path& folder);

// The PNG bytes of the first candidate that gives an icon.
std::optional<std::string> project_icon_png_from_folder(const std::filesystem::path& folder);

// The image as a PNG file (8-bit RGBA).
std::optional<std::string> project_icon_png(const ProjectIconImage& image);

}  // namespace mirvane::core
