// MIRVANE_LOG as the real service reads it at start: the level it names
// decides which of the service's records are written, and a value that names
// no level is told once and logs at info.
#include "serve_child.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace mirvane {
namespace {

using testing::ServeChild;
using testing::TempHome;

// The level of each of the service's log records; any other line fails.
std::vector<std::string> levels_of(const std::string& log) {
  static const std::regex record(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (ERROR|WARN|INFO|DEBUG) [a-z\[\]-]+: .*)");
  std::vector<std::string> out;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    EXPECT_TRUE(std::regex_match(line, m, record)) << line;
    out.push_back(m[1].str());
  }
  return out;
}

TEST(LogLevelServe, TheLevelMirvaneLogNamesIsTheServicesLevel) {
  struct Case {
    std::optional<std::string> setting;
    std::string levels;  // the levels that may be written
    bool started;        // "service started" is written
    bool warned;         // the bad value is told
  };
  const std::vector<Case> cases = {
      {std::nullopt, "ERROR WARN INFO", true, false}, {"info", "ERROR WARN INFO", true, false},
      {"debug", "ERROR WARN INFO DEBUG", true, false}, {"warn", "ERROR WARN", false, false},
      {"error", "ERROR", false, false},                {"loud", "ERROR WARN INFO", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting.value_or("(unset)"));
    TempHome home;
    ServeChild serve(home, {{"MIRVANE_LOG", c.setting}});
    ASSERT_TRUE(serve.wait_ready()) << serve.err();
    const std::string log = serve.err();
    for (const std::string& level : levels_of(log))
      EXPECT_NE((" " + c.levels + " ").find(" " + level + " "), std::string::npos) << log;
    EXPECT_EQ(log.find(" INFO mirvane: service started version=") != std::string::npos, c.started) << log;
    const std::string warning =
        " WARN mirvane: MIRVANE_LOG names no level (error, warn, info, debug); logging at info value=loud\n";
    EXPECT_EQ(log.find(warning) != std::string::npos, c.warned) << log;
  }
}

}  // namespace
}  // namespace mirvane
