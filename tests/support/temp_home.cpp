/*
 * Makes a uniquely named folder and points the process environment into it. The earlier values are
 * saved first and put back by the destructor body, which runs before the folder member removes the
 * tree.
 */
#include "temp_home.h"

#include <cstdlib>
#include <stdexcept>

namespace mirvane::testing {
namespace {
std::optional<std::string> getenv_opt(const char* n) {
  const char* v = std::getenv(n);
  return v ? std::optional<std::string>(v) : std::nullopt;
}
void restore(const char* n, const std::optional<std::string>& v) {
  // A variable that was unset before is unset again, not left empty.
  if (v) ::setenv(n, v->c_str(), 1); else ::unsetenv(n);
}
}  // namespace

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "mirvane-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so tmpl holds the real name only afterwards.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

TempHome::TempHome()
    : old_mirvane_home_(getenv_opt("MIRVANE_HOME")), old_home_(getenv_opt("HOME")) {
  std::filesystem::create_directories(user());
  ::setenv("MIRVANE_HOME", home().c_str(), 1);
  ::setenv("HOME", user().c_str(), 1);
}

TempHome::~TempHome() {
  restore("MIRVANE_HOME", old_mirvane_home_);
  restore("HOME", old_home_);
}

}  // namespace mirvane::testing
