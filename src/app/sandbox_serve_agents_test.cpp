// A thread below full access on a real `mirvane serve` runs its agent in the
// sandbox: a Codex thread at edit whose scripted model reads the service's
// control record and the agent daemon's record gets neither token, while a
// thread at full access still reads what the user can.
#include "agent_serve.h"
#include "base/codec/codec.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace mirvane {
namespace {

namespace fs = std::filesystem;
using testing::ChildRun;

// The records are found through the service's own variable, which its
// agents inherit.
const char* kScript = R"js({"side_text": "Scripted session", "turns": [
  {"match": "read the records", "repeat": true, "steps": [
    {"shell": "cat \"$MIRVANE_HOME/cli.json\" \"$MIRVANE_HOME/agent/daemon.json\"; echo read-$((6*7))"},
    {"text": "Read them."}]}
]})js";

class SandboxServeAgents : public testing::AgentServeTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(start_agent_serve(kScript)); }

  // The "token" member of a record in the app home.
  std::string token_of(const fs::path& record) const {
    auto text = base::read_file(record);
    EXPECT_TRUE(text.ok()) << record;
    if (!text.ok()) return {};
    auto v = base::codec::parse_value(*text);
    const base::codec::Value* t = v.ok() && v->is_object() ? v->find("token") : nullptr;
    EXPECT_TRUE(t && t->is_string() && t->as_string().size() >= 16) << *text;
    return t && t->is_string() ? t->as_string() : std::string();
  }

  // What the agent's command gave back to the model.
  std::string model_saw() const { return server->requests(); }
};

TEST_F(SandboxServeAgents, AnEditThreadCannotReadTheServiceRecordsAFullOneCan) {
  const std::string cli = token_of(app->home() / "cli.json");
  const std::string daemon = token_of(app->home() / "agent" / "daemon.json");
  ASSERT_FALSE(cli.empty());
  ASSERT_FALSE(daemon.empty());

  ChildRun edit = mirvane({"run", "--wait", "--agent", "codex", "--access", "edit", "please", "read",
                           "the", "records"});
  EXPECT_EQ(edit.code, 0) << edit.err << serve->err();
  EXPECT_EQ(edit.out, "Read them.\n");
  // The command ran and its output reached the model, without either token.
  EXPECT_NE(model_saw().find("read-42"), std::string::npos);
  EXPECT_EQ(model_saw().find(cli), std::string::npos);
  EXPECT_EQ(model_saw().find(daemon), std::string::npos);

  // Full access is the user's, unsandboxed as before.
  ChildRun full = mirvane({"run", "--wait", "--agent", "codex", "--access", "full", "please", "read",
                           "the", "records"});
  EXPECT_EQ(full.code, 0) << full.err << serve->err();
  EXPECT_EQ(full.out, "Read them.\n");
  EXPECT_NE(model_saw().find(cli), std::string::npos);
}

}  // namespace
}  // namespace mirvane
