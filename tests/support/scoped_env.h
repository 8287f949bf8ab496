// Test support: sets or unsets environment variables for one scope and puts
// the old values back afterwards, newest first.
#pragma once

#include "platform/process.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mirvane::testing {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  void set(const char* name, std::optional<std::string> value) {
    saved_.push_back({name, platform::get_env(name)});
    if (value) {
      platform::set_env(name, *value);
    } else {
      platform::unset_env(name);
    }
  }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        platform::set_env(it->first.c_str(), *it->second);
      } else {
        platform::unset_env(it->first.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace mirvane::testing
