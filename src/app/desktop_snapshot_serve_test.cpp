// The desktop's "snapshot" requests held by a real `mirvane serve` until its
// state changes, driven by a client written apart from the program. A held
// request that sees no change is answered null without reaching the hub;
// the others get a snapshot, whole unless they follow this run's revision.
#include "serve_child.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace mirvane {
namespace {

namespace fs = std::filesystem;

TEST(DesktopSnapshotServe, WaitingSnapshotsAnswerOnChangeOrNull) {
  testing::TempHome home;
  testing::ServeChild serve(home);
  ASSERT_TRUE(serve.wait_ready()) << serve.err();
  const fs::path script = fs::path(MIRVANE_SOURCE_DIR) / "tests" / "fixtures" / "serve" / "snapshot_poll.py";
  testing::ChildRun r = testing::run_child({"python3", script.string()}, testing::child_env(home));
  ASSERT_EQ(r.code, 0) << r.err;
  std::map<std::string, std::string> got;
  for (size_t at = 0, nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1) {
    const std::string line = r.out.substr(at, nl - at);
    const size_t sp = line.find(' ');
    got[line.substr(0, sp)] = line.substr(sp + 1);
  }
  const std::string whole = "True|reset=True";
  const std::string delta = "True|reset=False";
  const std::map<std::string, std::string> want = {
      {"unchanged", "True|null"}, {"changed", delta},   {"older", delta},
      {"no-since", whole},        {"negative", whole},  {"fraction", whole},
      {"wait-text", delta},       {"no-wait", delta},   {"other-instance", whole},
  };
  EXPECT_EQ(got, want) << r.out;
  EXPECT_FALSE(serve.exited()) << serve.err();
}

}  // namespace
}  // namespace mirvane
