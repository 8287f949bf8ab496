#include "platform/env/env.h"

#include <cstdlib>

namespace mirvane::platform {

std::optional<std::string> env(std::string_view name, Empty empty) {
  const char* v = std::getenv(std::string(name).c_str());
  if (!v || (*v == '\0' && empty == Empty::unset)) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> get_env(const char* name) { return env(name, Empty::kept); }

void set_env(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

void unset_env(const char* name) { ::unsetenv(name); }

}  // namespace mirvane::platform
