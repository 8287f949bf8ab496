/*
 * Takes the first of HOME and USERPROFILE that holds an absolute path, so a relative HOME falls
 * through to the second.
 */
#include "platform/home_dir.h"

#include "platform/env/env.h"

namespace mirvane::platform {

base::Result<std::filesystem::path> home_dir() {
  for (const char* name : {"HOME", "USERPROFILE"})
    if (auto home = env(name); home && std::filesystem::path(*home).is_absolute())
      return std::filesystem::path(*home);
  return base::Error(kNoHomeDir);
}

}  // namespace mirvane::platform
