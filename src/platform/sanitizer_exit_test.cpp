#include "platform/process.h"

#include <gtest/gtest.h>

#include <chrono>

namespace mirvane::platform {
namespace {

// A fault in one thread while another exits used to hang the program on
// the leak check at exit, with its report cut after two lines: each run
// must end, and one the fault ended says what it was. The deadline only tells
// a hang from a slow run.
TEST(SanitizerExit, AReportThatMeetsTheExitLeakCheckEndsTheProgram) {
#ifndef MIRVANE_SANITIZER_EXIT_PROBE
  GTEST_SKIP() << "only the sanitizer build has the exit hooks";
#else
  ProcessSetup setup;
  setup.argv = {MIRVANE_SANITIZER_EXIT_PROBE};
  setup.env = {{"ASAN_OPTIONS", "detect_leaks=1:abort_on_error=1"}};
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(run);
    auto ran = run_capture(setup, {}, std::chrono::minutes(3));
    ASSERT_TRUE(ran.ok()) << ran.error().full();
    ASSERT_FALSE(ran->timed_out) << "the program hung after: " << ran->err;
    // A fault that comes after the program has ended its exit is none.
    if (ran->status.code == 0) continue;
    EXPECT_TRUE(ran->err.find("AddressSanitizer: heap-use-after-free") != std::string::npos ||
                ran->err.find("holds the loader's lock this report needs") != std::string::npos)
        << ran->err;
  }
#endif
}

}  // namespace
}  // namespace mirvane::platform
