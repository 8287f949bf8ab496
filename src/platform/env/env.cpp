/*
 * Reads and changes the process environment and remembers what each changed variable held first.
 * The setters record the old value before they touch the environment; env_at_start answers from
 * that record, or from the live environment for a variable with no entry. A change made by calling
 * setenv directly is not recorded.
 */
#include "platform/env/env.h"

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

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

namespace {

// The values of the variables this process changed, as they were first.
struct Originals {
  std::mutex mutex;
  std::map<std::string, std::optional<std::string>, std::less<>> values;
};
// Never destroyed, so calls during static destruction still find the mutex and map.
Originals& originals() {
  static Originals* o = new Originals;
  return *o;
}

void keep_original(const char* name) {
  Originals& o = originals();
  std::lock_guard lock(o.mutex);
  // Only the first change records: going from 1 to 2 to 3 keeps 1. A variable that was unset is
  // stored as nullopt, which differs from having no entry.
  if (o.values.find(std::string_view(name)) == o.values.end()) o.values.emplace(name, get_env(name));
}

}  // namespace

int set_env_or_errno(const char* name, const std::string& value) {
  keep_original(name);
  return ::setenv(name, value.c_str(), 1) == 0 ? 0 : errno;
}

int unset_env_or_errno(const char* name) {
  keep_original(name);
  return ::unsetenv(name) == 0 ? 0 : errno;
}

void set_env(const char* name, const std::string& value) { (void)set_env_or_errno(name, value); }

void unset_env(const char* name) { (void)unset_env_or_errno(name); }

std::optional<std::string> env_at_start(const char* name) {
  Originals& o = originals();
  {
    std::lock_guard lock(o.mutex);
    if (auto it = o.values.find(std::string_view(name)); it != o.values.end()) return it->second;
  }
  return get_env(name);
}

}  // namespace mirvane::platform
