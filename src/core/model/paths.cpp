/*
 * Works out the app's folders from the environment, with the database and skills paths built on
 * app_home_dir so that they follow it.
 */
#include "core/model/paths.h"

#include "base/files.h"
#include "platform/env/env.h"
#include "platform/home_dir.h"

namespace mirvane::core {

std::filesystem::path user_home_dir() {
  auto home = platform::home_dir();
  // A failed look-up becomes an empty path. Joined with ".mirvane" that gives the relative path
  // ".mirvane", which app_home_checked turns into an error.
  return home.ok() ? std::move(home).value() : std::filesystem::path();
}

std::filesystem::path app_home_dir() {
  if (auto home = platform::env("MIRVANE_HOME")) return *home;
  return user_home_dir() / ".mirvane";
}

base::Result<std::filesystem::path> app_home_checked() {
  std::filesystem::path home = app_home_dir();
  // This also refuses a relative MIRVANE_HOME, which app_home_dir returns as it is.
  if (home.is_absolute()) return home;
  return base::make_error("{}", kNoHomeFolder);
}

std::filesystem::path app_db_path() { return app_home_dir() / "mirvane.db"; }

std::filesystem::path app_skills_dir() { return app_home_dir() / "skills"; }

std::vector<std::string> default_enabled_agents() { return {"codex", "claude"}; }

base::Status ensure_app_home() { return base::ensure_private_dir(app_home_dir()); }

}  // namespace mirvane::core
