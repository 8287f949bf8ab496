// The image decoders the service's replies use (a project's logo), kept in
// the image module beside the executable with the Qt libraries they need:
// the module is loaded by the first call that decodes an image, so a
// service that never decodes one never loads Qt.
#pragma once

#include "base/result.h"
#include "core/links/service/program_module.h"

#include <filesystem>
#include <optional>
#include <string>

namespace mirvane::core {

// The module's file name beside the executable, and its entry point.
inline constexpr const char* kImageModuleFile = kImageModuleName;
inline constexpr const char* kProjectLogoEntry = "mirvane_project_logo_png";

// The entry point's type: the PNG bytes of the folder's best logo or icon
// file into `png`; false when no file gives one.
using ProjectLogoEntry = bool (*)(const std::filesystem::path& folder, std::string& png);

// Blocking (reads and decodes files): the PNG bytes of the folder's logo,
// none when no file gives one. Fails when the module is missing or cannot
// be loaded (translated text naming the file). Safe from any thread.
base::Result<std::optional<std::string>> module_project_logo_png(const std::filesystem::path& folder);

}  // namespace mirvane::core
