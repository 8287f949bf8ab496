#include "base/diag.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirvane::base {
namespace {

TEST(Log, RecordLines) {
  const std::int64_t t = 1797663959123;  // 2026-12-19T07:05:59.123Z
  struct Case {
    LogLevel level;
    std::string program, text;
    std::vector<LogField> fields;
    std::string want;
  };
  const std::vector<Case> cases = {
      {LogLevel::info, "jovix", "jovix sidecar ready", {{"addr", "127.0.0.1:5"}, {"version", "0.1.0"}},
       "2026-12-19T07:05:59.123Z INFO jovix: jovix sidecar ready addr=127.0.0.1:5 version=0.1.0"},
      {LogLevel::warn, "mirvane", "x", {{"error", "a \"b\"\nc\x01"}},
       "2026-12-19T07:05:59.123Z WARN mirvane: x error=\"a \\\"b\\\"\\nc\\x01\""},
      {LogLevel::error, "mirvane", "api error", {{"error", ""}, {"k", "a=b"}, {"n", 7}, {"ok", false}},
       "2026-12-19T07:05:59.123Z ERROR mirvane: api error error=\"\" k=\"a=b\" n=7 ok=false"},
      // A record's text never spans lines; its quotes stay as they are.
      {LogLevel::debug, "zorbel", "two\nlines \"q\"\tand\x7f", {},
       "2026-12-19T07:05:59.123Z DEBUG zorbel: two\\nlines \"q\"\\tand\\x7f"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_log_record(t, c.level, c.program, c.text, c.fields), c.want);
  }
  EXPECT_EQ(format_log_record(1797663959005, LogLevel::info, "p", "t", {}),
            "2026-12-19T07:05:59.005Z INFO p: t");
  EXPECT_EQ(format_log_record(-1, LogLevel::info, "p", "t", {}), "1969-12-31T23:59:59.999Z INFO p: t");
}

// MIRVANE_LOG's value picks what is written: each level shows itself and the
// more important ones; unset or empty is info, and a bad value says so and
// keeps info.
TEST(Log, LevelFilter) {
  struct Case {
    std::optional<std::string> setting;
    std::vector<std::string> shown;  // levels of the records written, in order
  };
  const std::vector<Case> cases = {
      {std::nullopt, {"ERROR", "WARN", "INFO"}},
      {"", {"ERROR", "WARN", "INFO"}},
      {"error", {"ERROR"}},
      {"warn", {"ERROR", "WARN"}},
      {"info", {"ERROR", "WARN", "INFO"}},
      {"debug", {"ERROR", "WARN", "INFO", "DEBUG"}},
      {"DEBUG", {"WARN", "ERROR", "WARN", "INFO"}},
      {"verbose", {"WARN", "ERROR", "WARN", "INFO"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines;
    set_log_sink([&](std::string_view l) { lines.emplace_back(l); }, LogLevel::debug);
    log_configure("prog", c.setting);
    diag_error(Error("e"));
    diag_warn("w");
    diag("i");
    diag_debug("d");
    set_log_sink({});
    log_configure(kProgramName.data(), std::nullopt);
    std::vector<std::string> shown;
    for (const std::string& l : lines) {
      ASSERT_TRUE(l.ends_with("\n")) << l;
      const size_t level = l.find(' ') + 1;
      shown.push_back(l.substr(level, l.find(' ', level) - level));
      EXPECT_NE(l.find(" prog: "), std::string::npos) << l;
    }
    EXPECT_EQ(shown, c.shown) << c.setting.value_or("(unset)");
    if (c.shown.size() == 4 && c.shown[0] == "WARN") {
      EXPECT_NE(lines[0].find("value=" + *c.setting), std::string::npos) << lines[0];
    }
  }
}

// The gateway's records pass through the service's log as they are, with
// the service's level; other text is the service's own info record.
TEST(Log, ForwardedLines) {
  std::vector<std::string> lines;
  set_log_sink([&](std::string_view l) { lines.emplace_back(l); }, LogLevel::warn);
  log_forward("mirvane[jovix]", "2026-12-19T07:05:59.123Z WARN jovix: lease lost account=a1");
  log_forward("mirvane[jovix]", "2026-12-19T07:05:59.124Z INFO jovix: runner started");
  set_log_sink([&](std::string_view l) { lines.emplace_back(l); }, LogLevel::info);
  log_forward("mirvane[jovix]", "panic: out of memory");
  set_log_sink({});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "2026-12-19T07:05:59.123Z WARN jovix: lease lost account=a1\n");
  EXPECT_TRUE(lines[1].ends_with(" INFO mirvane[jovix]: panic: out of memory\n")) << lines[1];
}

}  // namespace
}  // namespace mirvane::base
