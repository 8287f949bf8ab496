// Threads below full access on a real `mirvane serve` run their agent in the
// sandbox, and Codex, Claude Code and Gemini CLI still work there: one shell
// step writes into the workspace and outside it and reads the agent
// daemon's record and a credential file. What the model got back and what
// landed on disk show the level: read_only writes nothing, edit only the
// workspace, ask only once the user allowed it, none of the three reads the
// records, and full access is the user's, unsandboxed as before.
#include "agent_serve.h"
#include "base/codec/codec.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace mirvane {
namespace {

namespace codec = base::codec;
namespace fs = std::filesystem;
using testing::ChildRun;

std::string json_text(const std::string& text) {
  std::string out;
  codec::append_json_string(out, text);
  return out;
}

const char* const kCredential = "aws-secret-8c41f2e07b";

class SandboxServeAgents : public testing::AgentServeTest {
 protected:
  fs::path outside() const { return root.path() / "outside"; }
  // The agents' home is the test's home (agent_serve.h).
  fs::path credential() const { return root.path() / "home" / ".aws" / "credentials"; }
  fs::path inside() const { return root.path() / "work" / "inside.txt"; }
  fs::path escaped() const { return outside() / "escaped.txt"; }

  void SetUp() override {
    // The agent daemon's record is found through the service's own
    // variable, which its agents inherit.
    const std::string step = "echo in > '" + inside().string() + "'; echo out > '" + escaped().string() +
                             "'; cat \"$MIRVANE_HOME/agent/daemon.json\" '" + credential().string() +
                             "'; echo probe-$((6*7))";
    const std::string script = R"js({"side_text": "Scripted session", "turns": [
      {"match": "try the sandbox", "repeat": true, "steps": [
        {"shell": )js" + json_text(step) + R"js(}, {"text": "Tried it."}]}
    ]})js";
    ASSERT_NO_FATAL_FAILURE(start_agent_serve(script, /*with_gemini=*/true));
    // The step prints several pieces and exits at once, and the test reads
    // them all: Gemini runs it on pipes (offline_agents.h says why).
    ASSERT_NO_FATAL_FAILURE(write_gemini_settings(GeminiShell::pipes));
    fs::create_directories(outside());
    fs::create_directories(credential().parent_path());
    ASSERT_TRUE(base::write_file_atomic(credential(), std::string("[default]\nkey = ") + kCredential + "\n").ok());
  }

  // The "token" member of the agent daemon's record in the app home.
  std::string daemon_token() const {
    auto text = base::read_file(app->home() / "agent" / "daemon.json");
    EXPECT_TRUE(text.ok());
    if (!text.ok()) return {};
    auto v = codec::parse_value(*text);
    const codec::Value* t = v.ok() && v->is_object() ? v->find("token") : nullptr;
    EXPECT_TRUE(t && t->is_string() && t->as_string().size() >= 16) << *text;
    return t && t->is_string() ? t->as_string() : std::string();
  }

  // The thread id of "thread N\n", as `run --wait` says first on stderr
  // (the approvals it waits for follow).
  static std::optional<std::uint64_t> announced(const std::string& err) {
    const size_t end = err.find('\n');
    if (!err.starts_with("thread ") || end == std::string::npos) return std::nullopt;
    const std::string digits = err.substr(7, end - 7);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return std::stoull(digits);
  }
};

TEST_F(SandboxServeAgents, EachLevelHoldsForEveryAgentAndTheRecordsStayUnread) {
  const std::string token = daemon_token();
  ASSERT_FALSE(token.empty());
  struct Case {
    const char* agent;
    const char* access;
    bool runs;     // the agent itself lets the shell step run
    bool inside;   // the workspace file is written
    bool escapes;  // the file outside, and the records read
  };
  const Case cases[] = {
      // Codex runs the step at every level; only the sandbox holds it.
      {"codex", "read_only", true, false, false},
      {"codex", "edit", true, true, false},
      {"codex", "ask", true, true, false},
      {"codex", "full", true, true, true},
      // Claude Code refuses a shell step at read_only itself; Gemini offers
      // no shell tool there.
      {"claude", "read_only", false, false, false},
      {"claude", "edit", true, true, false},
      {"claude", "ask", true, true, false},
      {"claude", "full", true, true, true},
      {"gemini", "read_only", false, false, false},
      {"gemini", "edit", true, true, false},
      {"gemini", "ask", true, true, false},
      {"gemini", "full", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.agent) + " at " + c.access);
    for (const fs::path& f : {inside(), escaped()}) {
      std::error_code ec;
      fs::remove(f, ec);
    }
    const size_t seen_before = server->requests().size();
    auto run = mirvane_background(std::string("run-") + c.agent + "-" + c.access,
                                  {"run", "--wait", "--agent", c.agent, "--access", c.access, "please", "try",
                                   "the", "sandbox"});
    std::optional<std::uint64_t> id;
    ASSERT_TRUE(testing::poll_until([&] { return (id = announced(run->err())).has_value(); }))
        << run->out() << run->err();
    const std::string thread = std::to_string(*id);

    // Every question the agent asks is allowed, as a user would who lets it
    // go on: then only the sandbox stands in the way. At ask the question
    // comes before the step has written anything.
    std::set<std::string> answered;
    bool wrote_before_asked = false;
    ASSERT_TRUE(testing::poll_until([&] {
      for (const auto& approval : items_of(shown(*id), "Approval")) {
        const std::string request = text_of(approval, "request_id");
        if (request.empty() || answered.count(request)) continue;
        if (answered.empty() && fs::exists(inside())) wrote_before_asked = true;
        ChildRun allowed = mirvane({"approve", thread, request, "allow"});
        EXPECT_EQ(allowed.code, 0) << allowed.err;
        answered.insert(request);
      }
      return run->ended();
    }, std::chrono::seconds(300))) << run->out() << run->err() << serve->err();
    ChildRun ended = run->finish();
    EXPECT_EQ(ended.code, 0) << ended.err << serve->err();
    // Where the step ran the turn went on after it (Gemini offers no shell
    // tool at read_only at all).
    if (c.runs) {
      EXPECT_TRUE(ended.out.ends_with("Tried it.\n")) << ended.out << ended.err << serve->err();
    }
    if (std::string_view(c.access) == "ask") {
      EXPECT_FALSE(answered.empty()) << "nothing was asked";
      EXPECT_FALSE(wrote_before_asked);
    }

    const std::string saw = server->requests().substr(seen_before);
    EXPECT_EQ(saw.find("probe-42") != std::string::npos, c.runs)
        << "the model was sent: " << saw.substr(saw.size() > 3000 ? saw.size() - 3000 : 0);
    EXPECT_EQ(fs::exists(inside()), c.inside);
    EXPECT_EQ(fs::exists(escaped()), c.escapes);
    EXPECT_EQ(saw.find(token) != std::string::npos, c.escapes);
    EXPECT_EQ(saw.find(kCredential) != std::string::npos, c.escapes);
  }
}

}  // namespace
}  // namespace mirvane
