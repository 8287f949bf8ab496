#include "core/links/service/restart.h"

#include "base/files.h"
#include "eventually.h"
#include "platform/process.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace mirvane::core {
namespace {

namespace fs = std::filesystem;

// The deferred target runs only when it is trusted; otherwise this program
// restarts itself with the same arguments. Each case waits for the one
// program that ran to leave its mark.
TEST(RestartInto, DeferredRestartRunsOnlyATrustedTarget) {
  platform::unset_env("MIRVANE_SERVICE_UNIT");
  testing::TempDir d;
  const fs::path marker = d.path() / "marker";
  const fs::path report = d.path() / "report.xml";
  const std::string script = "#!/bin/sh\necho \"$@\" > \"" + marker.string() + "\"\n";
  // Arguments under which this test program, restarted, runs no test and
  // writes its report: the sign that the fallback ran.
  const std::vector<std::string> args = {"--gtest_filter=NoSuchTest.None",
                                         "--gtest_output=xml:" + report.string()};
  struct Case {
    const char* name;
    mode_t mode;
    bool trusted;
  } cases[] = {{"trusted", 0755, true}, {"others-writable", 0777, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(marker);
    fs::remove(report);
    const fs::path target = d.path() / c.name;
    ASSERT_TRUE(base::write_file_atomic(target, script, c.mode).ok());
    ::chmod(target.c_str(), c.mode);
    EXPECT_EQ(restart_into(target, args, 3), 3);
    if (c.trusted) {
      ASSERT_TRUE(testing::eventually([&] { return fs::exists(marker) && fs::file_size(marker) > 0; }));
      EXPECT_EQ(base::read_file(marker).value(),
                "--gtest_filter=NoSuchTest.None --gtest_output=xml:" + report.string() + "\n");
    } else {
      ASSERT_TRUE(testing::eventually([&] { return fs::exists(report); }));
      EXPECT_FALSE(fs::exists(marker));
    }
  }
}

}  // namespace
}  // namespace mirvane::core
