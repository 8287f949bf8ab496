/*
 * Runs engine_pid_read over good and bad file texts in a temporary home, then checks that the
 * output of engine_pid_json reads back.
 */
#include "core/links/service/engine_pid.h"

#include "base/files.h"
#include "core/model/paths.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace mirvane::core {
namespace {

TEST(EnginePid, ReadsItsOwnFileAndRefusesOthers) {
  testing::TempHome home;
  std::filesystem::create_directories(app_home_dir());
  // A null `text` stands for no file, and an empty `pid` means the read must give nothing.
  // 4294967296 is one more than 32 bits can hold, and a repeated "pid" is refused rather than
  // settled by picking one.
  struct Case {
    const char* text;
    std::optional<unsigned> pid;
    std::optional<std::string> version;
  } cases[] = {
      {nullptr, std::nullopt, std::nullopt},
      {R"({"pid":42,"version":"0.1.44"})", 42u, "0.1.44"},
      {R"({"version":"1","pid":7})", 7u, "1"},
      {R"({"pid":7})", 7u, std::nullopt},
      {R"({"pid":4294967296})", std::nullopt, std::nullopt},
      {R"({"pid":-1})", std::nullopt, std::nullopt},
      {R"({"pid":"7"})", std::nullopt, std::nullopt},
      {R"({"pid":7,"pid":8})", std::nullopt, std::nullopt},
      {"not json", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // Removed before each row, so the row without a file can't read what an earlier one left.
    std::filesystem::remove(app_home_dir() / "engine.pid");
    if (c.text) {
      ASSERT_TRUE(base::write_file_atomic(app_home_dir() / "engine.pid", c.text).ok());
    }
    auto got = engine_pid_read();
    // Stops the test on a mismatch, so the pid below is compared only when both sides have one.
    ASSERT_EQ(got.has_value(), c.pid.has_value()) << (c.text ? c.text : "(no file)");
    if (got) {
      EXPECT_EQ(got->pid, *c.pid);
      EXPECT_EQ(got->version, c.version);
    }
  }
  // What the engine writes, it reads back.
  ASSERT_TRUE(base::write_file_atomic(app_home_dir() / "engine.pid", engine_pid_json(99)).ok());
  ASSERT_TRUE(engine_pid_read().has_value());
  EXPECT_EQ(engine_pid_read()->pid, 99u);
}

}  // namespace
}  // namespace mirvane::core
