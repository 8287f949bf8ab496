#include "zorbel/home.h"

#include "base/files.h"
#include "platform/home_dir.h"
#include "platform/process.h"
#include "zorbel/brand.h"

namespace zorbel {

std::filesystem::path zorbel_home_dir() {
  if (auto v = mirvane::platform::get_env("ZORBEL_HOME"); v && !v->empty()) return *v;
  if (const auto& home = zorbel_brand().home_dir) return *home;
  auto user = mirvane::platform::home_dir();
  return (user.ok() ? std::move(user).value() : std::filesystem::path(".")) / ".zorbel";
}

mirvane::base::Status zorbel_write_file_atomic(const std::filesystem::path& path,
                                               std::string_view bytes) {
  return mirvane::base::write_file_atomic(path, bytes);
}

}  // namespace zorbel
