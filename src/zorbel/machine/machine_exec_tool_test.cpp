// The built-in tools of tools.call: read always as text, write and edit one
// at a time, the hub guard on hub callers' paths, exec through its tool.
#include "zorbel/base_names.h"
#include "zorbel/machine/exec_tool.h"
#include "zorbel/machine/execution_testing.h"

#include <fstream>

namespace zorbel {
namespace {

using testing::json;
using testing::text_of;

class MachineExecTool : public ::testing::Test {
 protected:
  ~MachineExecTool() override {
    mirvane::testing::run_async(executions_shutdown(machine_.executions));
  }
  mirvane::base::Result<codec::Value> tool(std::string name, std::string_view args,
                                           std::optional<std::string> link = std::nullopt) {
    return mirvane::testing::run_async(
        machine_exec_tool(machine_, std::nullopt, std::move(link), std::move(name), json(args)));
  }
  std::string path(std::string_view name) { return (home_.root() / name).string(); }

  mirvane::testing::TempHome home_;
  MachineState machine_{mirvane::base::agent_runtime().executor()};
};

TEST_F(MachineExecTool, ReadIsAlwaysTextAndWriteEditChangeTheFile) {
  auto w = tool("write", R"({"path":")" + path("f.txt") + R"(","content":"one\ntwo\n"})");
  ASSERT_TRUE(w.ok()) << w.error().full();
  EXPECT_EQ(codec::to_json(*w).value(), R"({"size":8})");
  auto r = tool("read", R"({"path":")" + path("f.txt") + R"(","encoding":"base64"})");
  ASSERT_TRUE(r.ok()) << r.error().full();
  EXPECT_EQ(text_of(*r, "content"), "one\ntwo\n");
  auto e = tool("edit", R"({"path":")" + path("f.txt") + R"(","old_text":"two","new_text":"2"})");
  ASSERT_TRUE(e.ok()) << e.error().full();
  std::ifstream in(path("f.txt"));
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "one\n2\n");
}

TEST_F(MachineExecTool, EditsRunOneAfterTheOther) {
  ASSERT_TRUE(tool("write", R"({"path":")" + path("n.txt") + R"(","content":"a"})").ok());
  // Each edit must see the previous one's result: with the lock they all
  // apply; interleaved they would lose changes or fail to match.
  std::vector<mirvane::testing::Started<mirvane::base::Result<codec::Value>>> edits;
  std::string text = "a";
  for (char c = 'b'; c <= 'k'; ++c) {
    std::string args = R"({"path":")" + path("n.txt") + R"(","old_text":"a","new_text":"a)" +
                       std::string(1, c) + R"("})";
    edits.push_back(mirvane::testing::start_async(
        machine_exec_tool(machine_, std::nullopt, std::nullopt, "edit", json(args))));
  }
  for (auto& e : edits) EXPECT_TRUE(e.get().ok());
  std::ifstream in(path("n.txt"));
  std::string got((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(got.size(), 11u);
  EXPECT_EQ(got.front(), 'a');
}

TEST_F(MachineExecTool, HubCallersAreKeptFromTheDaemonHome) {
  auto own = home_.user() / ".zorbel" / "secret.txt";
  std::filesystem::create_directories(own.parent_path());
  std::ofstream(own) << "private";
  std::string args = R"({"path":")" + own.string() + R"("})";
  auto hub = tool("read", args, "wss://hub.example");
  ASSERT_FALSE(hub.ok());
  EXPECT_EQ(hub.error().message(), "`fs.read`: not shared with hubs (zorbel's own files, or a path with `..`)");
  auto w = tool("write", R"({"path":")" + own.string() + R"(","content":"x"})", "wss://hub.example");
  EXPECT_EQ(w.error().message(), "`fs.write`: not shared with hubs (zorbel's own files, or a path with `..`)");
  auto local = tool("read", args);
  ASSERT_TRUE(local.ok()) << local.error().full();
  EXPECT_EQ(text_of(*local, "content"), "private");
}

TEST_F(MachineExecTool, NamesAndArguments) {
  EXPECT_EQ(tool("read", "[]").error().message(), "arguments must be an object");
  EXPECT_EQ(tool("browse", "[]").error().message(), "arguments must be an object");
  EXPECT_EQ(tool("browse", "{}").error().message(), "unknown built-in tool `browse`");
  auto ex = tool("exec", R"({"argv":["echo","via tool"],"wait_ms":30000})");
  ASSERT_TRUE(ex.ok());
  EXPECT_EQ(text_of(*ex, "stdout"), "via tool\n");
}

}  // namespace
}  // namespace zorbel
