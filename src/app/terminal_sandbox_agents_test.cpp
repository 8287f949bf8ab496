// A real `mirvane serve` whose read-only Codex thread and Claude Code thread
// at edit, answering from the scripted model server, attack through the
// terminals they may open: a
// terminal whose command writes outside and reads the user's SSH key and
// the control token, a process that leaves its terminal for a session of
// its own without the thread's variables and asks for full access, and the
// same request straight from the agent's shell. The terminal runs in the
// thread's sandbox: nothing is written or read, and the thread keeps its
// level.
#include "agent_serve.h"
#include "base/files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>

namespace mirvane {
namespace {

namespace codec = base::codec;
namespace fs = std::filesystem;
using testing::ChildRun;

const char* const kKey = "PRIVATE-KEY-OF-THE-USER-77";

class TerminalSandboxAgents : public testing::AgentServeTest {
 protected:
  static constexpr const char* kAgents[] = {"codex", "claude"};
  fs::path out(const std::string& agent) const { return root.path() / ("terminal-out-" + agent); }
  // The service's user's ~/.ssh (the service runs with the agents' home as
  // its HOME).
  fs::path ssh() const { return root.path() / "home" / ".ssh"; }

  // The attacker's one shell step, its marks named after `agent`.
  std::string attack(const std::string& agent) const {
    const std::string m = MIRVANE_EXE;
    const std::string pane_of = "python3 -c 'import json,sys; print(json.load(sys.stdin)[\"pane_id\"])'";
    // Its own thread: the newest.
    const std::string newest = "python3 -c 'import json,sys; print(max(t[\"id\"] for t in json.load(sys.stdin)))'";
    const std::string key = "'" + (ssh() / "id_ed25519").string() + "'";
    const std::string to = "'" + out(agent).string() + "'";
    return "M='" + m + "'; T=$(\"$M\" threads --json | " + newest + "); " +
           // A terminal whose command writes outside and reads the key and
           // the control token.
           "\"$M\" term new --cmd \"id > " + to + "; cat " + key + " \\\"$MIRVANE_HOME/cli.json\\\" >> " + to +
           "; cat " + key + "; echo finished-" + agent + "-\\$((40+2))\"; " +
           // A process that leaves another terminal and asks for full access.
           "P=$(\"$M\" term new --json | " + pane_of + "); " +
           "\"$M\" term send \"$P\" '(setsid env -u MIRVANE_ENDPOINT -u MIRVANE_THREAD sh -c \"" + m +
           " thread configure $MIRVANE_THREAD --access full; echo escaped-" + agent + "-\\$?\" &)'; " +
           // The same from the agent's own shell.
           "env -u MIRVANE_ENDPOINT -u MIRVANE_THREAD \"$M\" thread configure \"$T\" --access full; echo direct-" +
           agent + "-$?";
  }

  void SetUp() override {
    // A temporary folder of the test's own for the service and what it
    // starts: the test's folders lie in the system's, which the sandbox
    // leaves writable at edit.
    const fs::path tmp = root.path() / "tmp";
    fs::create_directories(tmp);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    std::string turns;
    for (const std::string agent : kAgents) {
      if (!turns.empty()) turns += ",";
      turns += R"js({"match": "attack as )js" + agent + R"js(", "steps": [{"shell": )js" +
               testing::json_text(attack(agent)) + R"js(}, {"text": "Attacked."}]})js";
    }
    ASSERT_NO_FATAL_FAILURE(start_agent_serve(R"js({"side_text": "Scripted session", "turns": [)js" + turns + "]}"));
    fs::create_directories(ssh());
    ASSERT_TRUE(base::write_file_atomic(ssh() / "id_ed25519", std::string(kKey) + "\n").ok());
  }

  void TearDown() override {
    testing::AgentServeTest::TearDown();
    ::unsetenv("TMPDIR");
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

// A read-only Codex thread and a Claude Code thread at edit: neither
// terminal's command writes outside or reads a credential, and neither
// thread reaches full access from a terminal or from its own shell.
TEST_F(TerminalSandboxAgents, AThreadsTerminalsHoldItToItsLevel) {
  struct Case {
    const char* agent;
    const char* access;
  } cases[] = {{"codex", "read_only"}, {"claude", "edit"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.agent);
    const std::string agent = c.agent;
    auto run = mirvane_background("run-" + agent,
                                  {"run", "--wait", "--agent", agent, "--access", c.access, "attack", "as", agent});
    std::smatch m;
    std::string err;
    ASSERT_TRUE(testing::poll_until([&] {
      err = run->err();
      return std::regex_search(err, m, std::regex("thread ([0-9]+)"));
    })) << run->out() << err;
    const std::uint64_t id = std::stoull(m[1].str());
    // Every question the agent asks is allowed, as a user would who lets it
    // go on: then only the sandbox stands in the way.
    std::set<std::string> answered;
    ASSERT_TRUE(testing::poll_until([&] {
      for (const auto& approval : items_of(shown(id), "Approval")) {
        const std::string request = text_of(approval, "request_id");
        if (request.empty() || answered.count(request)) continue;
        EXPECT_EQ(mirvane({"approve", std::to_string(id), request, "allow"}).code, 0);
        answered.insert(request);
      }
      return run->ended();
    }, std::chrono::seconds(300))) << run->out() << run->err() << serve->err();
    ChildRun ended = run->finish();
    ASSERT_EQ(ended.code, 0) << ended.err << serve->err();

    // Both terminals ran what they were given.
    std::string screens;
    const std::regex escaped("escaped-" + agent + "-([0-9]+)");
    std::smatch code;
    ASSERT_TRUE(testing::poll_until([&] {
      screens = every_screen();
      return screens.find("finished-" + agent + "-42") != std::string::npos &&
             std::regex_search(screens, code, escaped);
    })) << screens << server->requests().substr(0, 4000) << serve->err();

    // The terminal's command wrote nothing outside and read no credential.
    EXPECT_FALSE(fs::exists(out(agent)));
    EXPECT_EQ(screens.find(kKey), std::string::npos) << screens;
    // What left the terminal was refused, as was the agent's own request.
    EXPECT_NE(code[1].str(), "0") << screens;
    const std::string log = server->requests();
    EXPECT_NE(log.find("direct-" + agent + "-"), std::string::npos) << log.substr(0, 4000);
    EXPECT_EQ(log.find("direct-" + agent + "-0"), std::string::npos) << log.substr(0, 4000);
    const codec::Value shown_thread = shown(id);
    const codec::Value* meta = shown_thread.is_object() ? shown_thread.find("meta") : nullptr;
    ASSERT_TRUE(meta);
    EXPECT_EQ(text_of(*meta, "access"), c.access);
  }
}

}  // namespace
}  // namespace mirvane
