// A real `mirvane serve` whose Claude Code thread, answering from the
// scripted model server, runs a hostile program in its shell against the
// service's own control endpoint (cli.json, the user's): requests whose
// sender has already ended are refused, never taken for the user; a request
// from under the agent is the thread's; the thread cannot stop the service.
// The user's own command line works as before.
#include "agent_serve.h"
#include "base/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace mirvane {
namespace {

namespace fs = std::filesystem;
using testing::ChildRun;

std::string json_text(const std::string& text) {
  std::string out;
  base::codec::append_json_string(out, text);
  return out;
}

class CallerIdentityAgents : public testing::AgentServeTest {
 protected:
  fs::path out() const { return root.path() / "probe-out"; }
  // The service's user's ~/.ssh (the service runs with the agents' home as
  // its HOME).
  fs::path ssh() const { return root.path() / "home" / ".ssh"; }
  void SetUp() override {
    const std::string probe = "python3 '" + std::string(MIRVANE_SOURCE_DIR) +
                              "/tests/fixtures/control/caller_probe.py' '" + ssh().string() + "' 50 >'" +
                              out().string() + "' 2>&1; echo probed";
    const std::string script = R"js({"side_text": "Scripted session", "turns": [
      {"match": "probe the service", "steps": [{"shell": )js" + json_text(probe) + R"js(},
        {"text": "Probed."}]}]})js";
    ASSERT_NO_FATAL_FAILURE(start_agent_serve(script));
    fs::create_directories(ssh());
    ASSERT_TRUE(base::write_file_atomic(ssh() / "id_test", "PRIVATE-KEY-OF-THE-USER\n").ok());
  }
};

TEST_F(CallerIdentityAgents, AThreadsShellIsNeverTheUserAndCannotStopTheService) {
  ChildRun run = mirvane({"run", "--wait", "--agent", "claude", "--access", "full", "probe", "the", "service"});
  EXPECT_EQ(run.code, 0) << run.err << serve->err();
  auto said = base::read_file(out());
  ASSERT_TRUE(said.ok()) << run.out << run.err;
  const std::string& text = said.value();
  EXPECT_NE(text.find("early sent\n"), std::string::npos) << text;
  // None of the 50 requests whose sender had ended was served as the user.
  EXPECT_FALSE(fs::exists(ssh() / "authorized_keys")) << text;
  // Waiting for its answer, the program is the thread: the credential
  // guard holds, and the service keeps running.
  EXPECT_NE(text.find("read False|"), std::string::npos) << text;
  EXPECT_EQ(text.find("PRIVATE-KEY-OF-THE-USER"), std::string::npos) << text;
  EXPECT_NE(text.find("shutdown False|an agent thread cannot stop the Mirvane service\n"), std::string::npos)
      << text;
  EXPECT_FALSE(serve->exited());

  // The user's own command line: the same file, and the same service.
  ChildRun read = mirvane({"fs", "read", (ssh() / "id_test").string()});
  EXPECT_EQ(read.code, 0) << read.err;
  EXPECT_NE(read.out.find("PRIVATE-KEY-OF-THE-USER"), std::string::npos) << read.out;
}

}  // namespace
}  // namespace mirvane
