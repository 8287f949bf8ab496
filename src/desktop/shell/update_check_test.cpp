// The update check starts unless MIRVANE_NO_UPDATES is set, to any value,
// and answers each request with its one line while this build has no
// checker.
#include "desktop/shell/update_check.h"

#include "scoped_env.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace mirvane::desktop {
namespace {

TEST(UpdateCheck, StartsUnlessTurnedOffAndAnswersEachRequest) {
  struct Case {
    std::optional<std::string> no_updates;
    bool started;
  } cases[] = {{std::nullopt, true}, {"", false}, {"1", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.no_updates.value_or("unset"));
    testing::ScopedEnv env;
    env.set("MIRVANE_NO_UPDATES", c.no_updates);
    UpdateCheck check;
    EXPECT_EQ(check.start(), c.started);
    ::testing::internal::CaptureStderr();
    check.request_check();
    check.request_check();
    const std::string line = "mirvane: the update check is not available in this build yet\n";
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.started ? line + line : "");
  }
}

}  // namespace
}  // namespace mirvane::desktop
