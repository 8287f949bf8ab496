#include "zorbel/computer/app_blocklist.h"

#include <gtest/gtest.h>

namespace zorbel {
namespace {

TEST(AppBlocklist, BuiltInUserAndExceptedPatterns) {
  struct Case {
    std::vector<std::string> blocked;
    std::vector<std::string> excepted;
    const char* bundle_id;
    bool refused;
  };
  for (const Case& c : {
           Case{{}, {}, "com.apple.terminal", true},
           Case{{}, {}, "COM.APPLE.TERMINAL", true},
           Case{{}, {}, "com.apple.Terminal.helper", false},
           Case{{}, {}, "com.jetbrains.intellij.ce", true},
           Case{{}, {}, "com.jetbrains", false},
           Case{{}, {}, "dev.warp.Warp-Stable", true},
           Case{{}, {}, "dev.mirvane.Desktop", true},
           Case{{}, {}, "com.apple.Safari", false},
           Case{{}, {}, "", false},
           Case{{"*"}, {}, "", true},
           Case{{""}, {}, "", true},
           Case{{""}, {}, "a", false},
           Case{{}, {"com.apple.Terminal"}, "com.apple.Terminal", false},
           Case{{"com.apple.*"}, {"com.apple.Terminal"}, "com.apple.Terminal", true},
           Case{{}, {"*"}, "com.1password.1password", false},
           Case{{"com.example.*"}, {}, "COM.EXAMPLE.X", true},
           Case{{"com.example.*"}, {}, "com.example", false},
           Case{{"a*b"}, {}, "axb", false},
           Case{{"a*b"}, {}, "a*B", true},
       }) {
    Config config;
    config.computer.blocked_apps = c.blocked;
    config.computer.allowed_blocked_apps = c.excepted;
    EXPECT_EQ(computer_app_blocked(config, c.bundle_id), c.refused) << c.bundle_id;
  }
}

}  // namespace
}  // namespace zorbel
