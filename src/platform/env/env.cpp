#include "platform/env/env.h"

#include <cstdlib>

extern char** environ;

namespace mirvane::platform {

std::optional<std::string> env(std::string_view name, Empty empty) {
  const char* v = std::getenv(std::string(name).c_str());
  if (!v || (*v == '\0' && empty == Empty::unset)) return std::nullopt;
  return std::string(v);
}

std::vector<std::string> env_entries() {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
  return out;
}

std::optional<std::string> get_env(const char* name) { return env(name, Empty::kept); }

void set_env(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

void unset_env(const char* name) { ::unsetenv(name); }

}  // namespace mirvane::platform
