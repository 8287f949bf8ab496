// The one reader of this process's environment. It depends on nothing of
// the project, so every module may use it: base's HTTP engine and the
// gateway too, which use nothing else of platform.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::platform {

// What an empty value of a variable means.
enum class Empty {
  // Unset: the variable names something (a path, an address, a port, a
  // switch) that an empty value does not name. Most variables are read so.
  unset,
  // A value of its own, handed on as it is (a variable passed through to a
  // child, or one whose empty value the reader tells apart).
  kept,
};

// The value of `name`, or nothing when it is not set (or empty, unless
// `empty` keeps it).
std::optional<std::string> env(std::string_view name, Empty empty = Empty::unset);

// Every variable of the environment as "NAME=value", in its order.
std::vector<std::string> env_entries();

// `name` as it is, an empty value included: env(name, Empty::kept). These
// three are declared in platform/process.h as well, for its older callers.
std::optional<std::string> get_env(const char* name);
void set_env(const char* name, const std::string& value);
void unset_env(const char* name);
// The same two, telling whether the change was made: 0, or the system's
// error number (EINVAL for a name that is empty or holds "=", ENOMEM).
[[nodiscard]] int set_env_or_errno(const char* name, const std::string& value);
[[nodiscard]] int unset_env_or_errno(const char* name);

// `name` as the process was started with it, an empty value included:
// what it was before set_env or unset_env first changed it here (a change
// made some other way is not seen).
std::optional<std::string> env_at_start(const char* name);

}  // namespace mirvane::platform
