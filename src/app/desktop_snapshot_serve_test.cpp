// The desktop's "snapshot" requests held by a real `mirvane serve` until its
// state changes, driven by a client written apart from the program. The
// service has no snapshot builder of its own yet, so a request that goes on
// to the hub is answered with the hub's refusal; a held one that sees no
// change is answered null without reaching the hub.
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
  const std::string forwarded = "False|unknown desktop request: snapshot";
  const std::map<std::string, std::string> want = {
      {"unchanged", "True|null"},   {"changed", forwarded},   {"older", forwarded},
      {"no-since", forwarded},      {"negative", forwarded},  {"fraction", forwarded},
      {"wait-text", forwarded},     {"no-wait", forwarded},   {"other-instance", forwarded},
  };
  EXPECT_EQ(got, want) << r.out;
  EXPECT_FALSE(serve.exited()) << serve.err();
}

}  // namespace
}  // namespace mirvane
