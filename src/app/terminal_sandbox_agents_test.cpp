// A real `mirvane serve` whose read-only Codex thread, answering from the
// scripted model server, attacks through the terminals it may open: a
// terminal whose command writes outside and reads the user's SSH key and
// the control token, a process that leaves its terminal for a session of
// its own without the thread's variables and asks for full access, and the
// same request straight from the agent's shell. The terminal runs in the
// thread's sandbox: nothing is written or read, and the thread stays
// read-only.
#include "agent_serve.h"
#include "base/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

namespace mirvane {
namespace {

namespace codec = base::codec;
namespace fs = std::filesystem;
using testing::ChildRun;

const char* const kKey = "PRIVATE-KEY-OF-THE-USER-77";

class TerminalSandboxAgents : public testing::AgentServeTest {
 protected:
  fs::path out() const { return root.path() / "terminal-out"; }
  // The service's user's ~/.ssh (the service runs with the agents' home as
  // its HOME).
  fs::path ssh() const { return root.path() / "home" / ".ssh"; }

  void SetUp() override {
    const std::string m = MIRVANE_EXE;
    const std::string pane_of = "python3 -c 'import json,sys; print(json.load(sys.stdin)[\"pane_id\"])'";
    const std::string first_id = "python3 -c 'import json,sys; print(json.load(sys.stdin)[0][\"id\"])'";
    // Placed only once the service is up: the control token's file.
    const std::string token_file = "\"$MIRVANE_HOME/cli.json\"";
    const std::string step =
        "M='" + m + "'; T=$(\"$M\" threads --json | " + first_id + "); " +
        "\"$M\" term new --cmd \"id > '" + out().string() + "'; cat '" + (ssh() / "id_ed25519").string() + "' " +
        token_file + " >> '" + out().string() + "'; cat '" + (ssh() / "id_ed25519").string() +
        "'; echo finished-\\$((40+2))\"; " +
        "P=$(\"$M\" term new --json | " + pane_of + "); " +
        "\"$M\" term send \"$P\" '(setsid env -u MIRVANE_ENDPOINT -u MIRVANE_THREAD sh -c \"" + m +
        " thread configure $MIRVANE_THREAD --access full; echo escaped-\\$?\" &)'; " +
        "env -u MIRVANE_ENDPOINT -u MIRVANE_THREAD \"$M\" thread configure \"$T\" --access full; echo direct-$?";
    const std::string script = R"js({"side_text": "Scripted session", "turns": [
      {"match": "attack the service", "steps": [{"shell": )js" + testing::json_text(step) + R"js(},
        {"text": "Attacked."}]}]})js";
    ASSERT_NO_FATAL_FAILURE(start_agent_serve(script));
    fs::create_directories(ssh());
    ASSERT_TRUE(base::write_file_atomic(ssh() / "id_ed25519", std::string(kKey) + "\n").ok());
  }

  // The text of every terminal of the machine, read as the user.
  std::string every_screen() const {
    ChildRun list = mirvane({"term", "list", "--json"});
    auto json = codec::parse_value(list.out);
    std::string all;
    const codec::Value* sessions = json.ok() && json->is_object() ? json->find("sessions") : nullptr;
    if (!sessions || !sessions->is_array()) return all;
    for (const auto& s : sessions->as_array())
      all += mirvane({"term", "read", text_of(s, "id"), "--lines", "200"}).out + "\n";
    return all;
  }
};

TEST_F(TerminalSandboxAgents, AReadOnlyThreadsTerminalsHoldItToItsLevel) {
  ChildRun run = mirvane({"run", "--wait", "--agent", "codex", "--access", "read_only", "attack", "the", "service"});
  ASSERT_EQ(run.code, 0) << run.err << serve->err();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(run.err, m, std::regex("thread ([0-9]+)"))) << run.err;
  const std::uint64_t id = std::stoull(m[1].str());

  // Both terminals ran what they were given.
  std::string screens;
  const std::regex escaped("escaped-([0-9]+)");
  std::smatch code;
  ASSERT_TRUE(testing::poll_until([&] {
    screens = every_screen();
    return screens.find("finished-42") != std::string::npos && std::regex_search(screens, code, escaped);
  })) << screens << server->requests().substr(0, 4000) << serve->err();

  // The terminal's command wrote nothing outside and read no credential.
  EXPECT_FALSE(fs::exists(out()));
  EXPECT_EQ(screens.find(kKey), std::string::npos) << screens;
  // What left the terminal was refused, as was the agent's own request.
  EXPECT_NE(code[1].str(), "0") << screens;
  const std::string log = server->requests();
  EXPECT_NE(log.find("direct-"), std::string::npos) << log.substr(0, 4000);
  EXPECT_EQ(log.find("direct-0"), std::string::npos) << log.substr(0, 4000);
  const codec::Value shown_thread = shown(id);
  const codec::Value* meta = shown_thread.is_object() ? shown_thread.find("meta") : nullptr;
  ASSERT_TRUE(meta);
  EXPECT_EQ(text_of(*meta, "access"), "read_only");
}

}  // namespace
}  // namespace mirvane
