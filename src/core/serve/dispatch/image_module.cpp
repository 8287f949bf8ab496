#include "core/serve/dispatch/image_module.h"

#include "core/links/service/program_module.h"

namespace mirvane::core {

base::Result<std::optional<std::string>> module_project_logo_png(const std::filesystem::path& folder) {
  // Loaded once for the process's life: a later load finds it in place.
  MIRVANE_TRY(module, load_program_module(kImageModuleFile, "the image module is missing: {path}"));
  auto entry = reinterpret_cast<ProjectLogoEntry>(module.symbol(kProjectLogoEntry));
  if (!entry) return program_module_unusable(kImageModuleFile, kProjectLogoEntry);
  std::string png;
  if (!entry(folder, png)) return std::optional<std::string>();
  return std::optional<std::string>(std::move(png));
}

}  // namespace mirvane::core
