#include "zorbel/home.h"

#include "base/files.h"
#include "platform/process.h"
#include "zorbel/brand.h"

namespace zorbel {

std::filesystem::path zorbel_home_dir() {
  if (auto v = mirvane::platform::get_env("ZORBEL_HOME"); v && !v->empty()) return *v;
  if (const auto& home = zorbel_brand().home_dir) return *home;
  auto user = mirvane::platform::get_env("HOME");
  return std::filesystem::path(user && !user->empty() ? *user : ".") / ".zorbel";
}

mirvane::base::Status zorbel_write_file_atomic(const std::filesystem::path& path,
                                               std::string_view bytes) {
  return mirvane::base::write_file_atomic(path, bytes);
}

}  // namespace zorbel
