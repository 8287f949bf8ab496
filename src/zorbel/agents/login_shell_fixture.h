// Test support: a fake login shell standing in for the user's, so tests
// never run the real shell profile. The script is run as `SHELL -l -c CMD`
// and ends by running CMD itself, like a shell would.
#pragma once

#include "platform/process.h"
#include "temp_home.h"
#include "zorbel/agents/shell_env.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace zorbel::testing {

class FakeLoginShell {
 public:
  // `profile` is shell text run before the command (exports, noise).
  explicit FakeLoginShell(const std::string& profile) {
    script_ = dir_.path() / "fake-shell";
    std::ofstream(script_) << "#!/bin/sh\n" << profile << "\nexec /bin/sh -c \"$3\"\n";
    std::filesystem::permissions(script_, std::filesystem::perms::owner_all);
    old_shell_ = mirvane::platform::get_env("SHELL");
    old_skip_ = mirvane::platform::get_env("ZORBEL_NO_LOGIN_SHELL");
    mirvane::platform::set_env("SHELL", script_.string());
    mirvane::platform::unset_env("ZORBEL_NO_LOGIN_SHELL");
  }
  ~FakeLoginShell() {
    restore("SHELL", old_shell_);
    // Forget what the fake shell gave without running any other shell.
    mirvane::platform::set_env("ZORBEL_NO_LOGIN_SHELL", "1");
    shell_env_refresh();
    restore("ZORBEL_NO_LOGIN_SHELL", old_skip_);
  }
  FakeLoginShell(const FakeLoginShell&) = delete;
  FakeLoginShell& operator=(const FakeLoginShell&) = delete;

  const std::filesystem::path& folder() const { return dir_.path(); }

 private:
  static void restore(const char* name, const std::optional<std::string>& v) {
    if (v) mirvane::platform::set_env(name, *v);
    else mirvane::platform::unset_env(name);
  }
  mirvane::testing::TempDir dir_;
  std::filesystem::path script_;
  std::optional<std::string> old_shell_, old_skip_;
};

}  // namespace zorbel::testing
