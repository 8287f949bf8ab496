/*
 * Checks the text of records at a fixed time through `format_record`, and the level filter of
 * `log` through a capturing sink.
 */
#include "jovix/internal/plog/plog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace jovix::plog {
namespace {

TEST(ProcessLog, RecordLines) {
  const std::int64_t t = 1797663959123;  // 2026-12-19T07:05:59.123Z
  struct Case {
    Level level;
    std::string msg;
    std::vector<Attr> attrs;
    std::string want;
  };
  // The rows cover bare and quoted values, the escapes, an empty value, and the number and bool
  // constructors of `Attr`.
  const std::vector<Case> cases = {
      {Level::info, "jovix sidecar ready", {{"addr", "127.0.0.1:5"}, {"version", "0.1.0"}},
       "time=2026-12-19T07:05:59.123Z level=INFO msg=\"jovix sidecar ready\" "
       "addr=127.0.0.1:5 version=0.1.0"},
      {Level::warn, "x", {{"error", "a \"b\"\nc\x01"}},
       "time=2026-12-19T07:05:59.123Z level=WARN msg=x error=\"a \\\"b\\\"\\nc\\x01\""},
      {Level::error, "api error", {{"error", ""}, {"k", "a=b"}, {"n", 7}, {"ok", false}},
       "time=2026-12-19T07:05:59.123Z level=ERROR msg=\"api error\" error=\"\" k=\"a=b\" n=7 "
       "ok=false"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_record(t, c.level, c.msg, c.attrs), c.want);
  }
}

TEST(ProcessLog, DropsRecordsBelowInfo) {
  std::vector<std::string> lines;
  set_sink([&](std::string_view l) { lines.emplace_back(l); });
  log(Level::debug, "hidden");
  info("shown", {{"n", 3}});
  // The sink refers to the local `lines`, so it is removed before the assertion below, which
  // returns from the test on failure.
  set_sink({});
  ASSERT_EQ(lines.size(), 1u);
  // Only the tail is compared, as the time comes from the clock.
  EXPECT_NE(lines[0].find("level=INFO msg=shown n=3\n"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace jovix::plog
