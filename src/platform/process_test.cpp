#include "platform/process.h"

#include <gtest/gtest.h>

namespace mirvane::platform {
namespace {

using namespace std::chrono_literals;

TEST(Process, CaptureTable) {
  struct Case {
    std::vector<std::string> argv;
    std::string input;
    int code;
    std::string out, err;
  };
  const Case cases[] = {
      {{"sh", "-c", "echo out; echo err >&2; exit 4"}, "", 4, "out\n", "err\n"},
      {{"cat"}, "piped input", 0, "piped input", ""},
      {{"sh", "-c", "kill -TERM $$"}, "", 128 + 15, "", ""},
  };
  for (const auto& c : cases) {
    ProcessSpec spec;
    spec.argv = c.argv;
    auto r = run_capture(spec, c.input, 10s);
    ASSERT_TRUE(r.ok()) << r.error().full();
    EXPECT_EQ(r->status.code, c.code);
    EXPECT_EQ(r->out, c.out);
    EXPECT_EQ(r->err, c.err);
  }
}

TEST(Process, EnvironmentAndFolder) {
  ::setenv("MIRVANE_PROCESS_TEST_DROP", "x", 1);
  ProcessSpec spec;
  spec.argv = {"sh", "-c", "printf '%s|%s|%s' \"$A\" \"${MIRVANE_PROCESS_TEST_DROP-unset}\" \"$PWD\""};
  spec.env = {{"A", "1"}, {"MIRVANE_PROCESS_TEST_DROP", std::nullopt}};
  spec.cwd = "/";
  auto r = run_capture(spec);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->out, "1|unset|/");
  ::unsetenv("MIRVANE_PROCESS_TEST_DROP");
}

TEST(Process, MissingProgramAndTimeout) {
  ProcessSpec missing;
  missing.argv = {"/nonexistent/program"};
  auto r = run_capture(missing);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().full(), "No such file or directory");

  ProcessSpec slow;
  slow.argv = {"sh", "-c", "sleep 30 & sleep 30"};
  slow.new_process_group = true;
  auto t0 = std::chrono::steady_clock::now();
  auto s = run_capture(slow, {}, 300ms);
  ASSERT_TRUE(s.ok());
  EXPECT_TRUE(s->timed_out);
  EXPECT_EQ(s->status.signal, 9);
  // The whole group went, or the pipes would have held us for 30 s.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
}

TEST(Process, RunInheritReturnsTheExitCode) {
  ProcessSpec spec;
  spec.argv = {"sh", "-c", "exit 9"};
  auto r = run_inherit(spec);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->code, 9);
}

}  // namespace
}  // namespace mirvane::platform
