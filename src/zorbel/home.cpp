#include "zorbel/home.h"

#include "base/files.h"
#include "base/utf8.h"
#include "platform/home_dir.h"
#include "platform/process.h"
#include "zorbel/brand.h"

namespace zorbel {

std::filesystem::path zorbel_home_dir() {
  // Set and valid Unicode: used as it is, an empty value meaning the
  // current folder.
  if (auto v = mirvane::platform::get_env("ZORBEL_HOME"); v && mirvane::base::is_valid_utf8(*v))
    return v->empty() ? std::filesystem::path(".") : std::filesystem::path(*v);
  if (const auto& home = zorbel_brand().home_dir) return *home;
  auto user = mirvane::platform::home_dir();
  return (user.ok() ? std::move(user).value() : std::filesystem::path(".")) / ".zorbel";
}

mirvane::base::Status zorbel_write_file_atomic(const std::filesystem::path& path,
                                               std::string_view bytes) {
  return mirvane::base::write_file_atomic(path, bytes);
}

}  // namespace zorbel
