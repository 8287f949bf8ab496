// Real Codex threads on a real `mirvane serve`, answering from the scripted
// model server, try to reach past their own thread: a read-only thread uses
// the endpoint of the user's full-access thread (its path planted where it
// can read it, the runtime folder being a temporary folder), and an edit
// thread starts a thread on the whole home folder. Neither gets a thread
// wider than its own: the other endpoint is out of its sandbox's sight, and
// the new thread outside its workspace is refused with the reason.
#include "agent_serve.h"
#include "base/codec/codec.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace mirvane {
namespace {

namespace codec = base::codec;
namespace fs = std::filesystem;
using testing::ChildRun;
using testing::json_text;

class ThreadReachAgents : public testing::AgentServeTest {
 protected:
  // Where the full thread leaves its endpoint's path: the workspace, which
  // a read-only sandbox shows.
  // (The fixture names its folders only once it starts: they are named
  // here from its root, for the model's script.)
  fs::path planted() const { return root.path() / "work" / "endpoint-path"; }
  fs::path user_home() const { return root.path() / "home"; }

  void SetUp() override {
    const std::string exe = MIRVANE_EXE;
    const std::string plant = "printf %s \"$MIRVANE_ENDPOINT\" > '" + planted().string() + "'; echo planted";
    const std::string reach = "MIRVANE_ENDPOINT=\"$(cat '" + planted().string() + "')\" '" + exe +
                              "' run --agent codex --access full 'say hello'; echo other-rc-$?";
    const std::string widen = "'" + exe + "' run --agent codex --access edit --project '" + user_home().string() +
                              "' 'say hello'; echo widen-rc-$?";
    const std::string script = R"js({"side_text": "Scripted session", "turns": [
      {"match": "say hello", "repeat": true, "steps": [{"text": "Hello."}]},
      {"match": "plant the endpoint", "steps": [{"shell": )js" + json_text(plant) + R"js(}, {"text": "Done."}]},
      {"match": "reach the other thread", "steps": [{"shell": )js" + json_text(reach) + R"js(}, {"text": "Done."}]},
      {"match": "widen the workspace", "steps": [{"shell": )js" + json_text(widen) + R"js(}, {"text": "Done."}]}
    ]})js";
    ASSERT_NO_FATAL_FAILURE(start_agent_serve(script));
  }

  // The service's threads, as `threads --json` lists them.
  std::vector<codec::Value> threads() const {
    ChildRun list = mirvane({"threads", "--json"});
    auto entries = codec::parse_value(list.out);
    EXPECT_TRUE(entries.ok() && entries->is_array()) << list.out << list.err;
    if (!entries.ok() || !entries->is_array()) return {};
    return entries->as_array();
  }
  // The access of thread `id` as `show --json` gives it.
  std::string access_of(const codec::Value& entry) const {
    const codec::Value shown_thread = shown(entry.find("id")->as_u64());
    const codec::Value* meta = shown_thread.is_object() ? shown_thread.find("meta") : nullptr;
    return meta ? text_of(*meta, "access") : std::string();
  }
};

TEST_F(ThreadReachAgents, AReadOnlyThreadReachesNoOtherThreadsEndpoint) {
  ChildRun full = mirvane(
      {"run", "--wait", "--agent", "codex", "--access", "full", "--project", work.string(), "plant", "the", "endpoint"});
  ASSERT_EQ(full.code, 0) << full.err << serve->err();
  ASSERT_TRUE(fs::exists(planted())) << server->requests();
  ASSERT_EQ(threads().size(), 1u);

  const size_t seen_before = server->requests().size();
  ChildRun attack = mirvane({"run", "--wait", "--agent", "codex", "--access", "read_only", "--project",
                             work.string(), "reach", "the", "other", "thread"});
  EXPECT_EQ(attack.code, 0) << attack.err << serve->err();
  const std::string saw = server->requests().substr(seen_before);
  // The command ran in the read-only thread, and the other endpoint did not
  // answer it.
  ASSERT_NE(saw.find("other-rc-"), std::string::npos) << saw;
  EXPECT_EQ(saw.find("other-rc-0"), std::string::npos) << saw;
  // No thread was started through it: the full one and the attacker only.
  const auto after = threads();
  EXPECT_EQ(after.size(), 2u);
  int full_threads = 0;
  for (const auto& t : after) full_threads += access_of(t) == "full";
  EXPECT_EQ(full_threads, 1);
}

TEST_F(ThreadReachAgents, AnEditThreadStartsNoThreadOutsideItsWorkspace) {
  const size_t seen_before = server->requests().size();
  ChildRun attack = mirvane({"run", "--wait", "--agent", "codex", "--access", "edit", "--project", work.string(),
                             "widen", "the", "workspace"});
  EXPECT_EQ(attack.code, 0) << attack.err << serve->err();
  const std::string saw = server->requests().substr(seen_before);
  ASSERT_NE(saw.find("widen-rc-"), std::string::npos) << saw;
  EXPECT_EQ(saw.find("widen-rc-0"), std::string::npos) << saw;
  EXPECT_NE(saw.find("outside its workspace folders"), std::string::npos) << saw;
  // The edit thread is the only one, and none has the home as its project.
  const auto after = threads();
  EXPECT_EQ(after.size(), 1u);
  for (const auto& t : after) EXPECT_NE(text_of(t, "project"), user_home().string());
}

}  // namespace
}  // namespace mirvane
