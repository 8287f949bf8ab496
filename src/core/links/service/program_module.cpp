#include "core/links/service/program_module.h"

#include "core/links/service/build_identity.h"
#include "core/model/i18n/i18n.h"

#include <fmt/format.h>

namespace mirvane::core {

base::Error program_module_unusable(const std::filesystem::path& path, std::string_view why) {
  return base::Error(i18n_translate_fmt("the module {path} cannot be used: {error}",
                                        {{"path", path.string()}, {"error", why}}));
}

base::Result<platform::SharedObject> load_program_module(std::string_view file_name,
                                                         std::string_view missing_text) {
  auto load = platform::load_beside_executable(file_name);
  if (!load.object) {
    if (load.missing) return base::Error(i18n_translate_fmt(missing_text, {{"path", load.path.string()}}));
    return program_module_unusable(load.path, load.error);
  }
  auto build = reinterpret_cast<ModuleBuildEntry>(load.object->symbol(kModuleBuildEntry));
  if (!build) return program_module_unusable(load.path, fmt::format("it has no {}", kModuleBuildEntry));
  if (std::string_view(build()) != compiled_build_id())
    return program_module_unusable(load.path, "it belongs to another build of Mirvane");
  return *load.object;
}

}  // namespace mirvane::core
