// The image module's entry points (core/serve/dispatch/image_module.h): the
// project icon decoders with QtGui and QtSvg, loaded by the service when it
// first decodes an image.
#include "core/model/images/project_icon_files.h"
#include "core/serve/dispatch/image_module.h"

#include <type_traits>

extern "C" __attribute__((visibility("default"))) bool mirvane_project_logo_png(
    const std::filesystem::path& folder, std::string& png) {
  auto bytes = mirvane::core::project_icon_png_from_folder(folder);
  if (!bytes) return false;
  png = std::move(*bytes);
  return true;
}

static_assert(std::is_same_v<decltype(&mirvane_project_logo_png), mirvane::core::ProjectLogoEntry>);
