// The daemon's execution and file methods through its dispatcher.
#include "zorbel/base_names.h"
#include "zorbel/daemon/dispatch.h"
#include "zorbel/daemon/neighbours.h"
#include "zorbel/machine/provider_tools.h"

#include "base/codec/codec.h"
#include "base/codec/parse.h"
#include "base/runtime.h"
#include "run_async.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <fstream>

namespace zorbel {
namespace {

codec::Value json(std::string_view text) { return codec::parse(text).value(); }

class DaemonMachineMethods : public ::testing::Test {
 protected:
  DaemonMachineMethods() {
    Config c;
    HubLink ask;
    ask.url = "wss://ask";
    ask.access = AccessLevel::ask;
    HubLink full;
    full.url = "wss://full";
    full.access = AccessLevel::full;
    c.hubs = {ask, full};
    state_ = std::make_shared<DaemonState>(mirvane::base::agent_runtime().executor(), "tok", c, 0,
                                           home_.root() / "zorbel");
  }
  ~DaemonMachineMethods() override {
    mirvane::testing::run_async(daemon_executions_shutdown(*state_));
  }
  mirvane::base::Result<codec::Value> call(std::string method, std::string_view params,
                                           RequestOrigin origin = RequestOrigin::local()) {
    return mirvane::testing::run_async(
        zorbel_dispatch_request(state_, std::move(method), json(params), std::move(origin)));
  }

  mirvane::testing::TempHome home_;
  std::shared_ptr<DaemonState> state_;
};

TEST_F(DaemonMachineMethods, ExecutionsThroughTheDispatcher) {
  auto r = call("exec", R"({"argv":["echo","hi"]})");
  ASSERT_TRUE(r.ok()) << r.error().full();
  EXPECT_EQ(r->find("stdout")->as_string(), "hi\n");
  auto started = call("exec.start", R"({"execution_id":"bg","command":"echo up; sleep 1000"})");
  ASSERT_TRUE(started.ok()) << started.error().full();
  EXPECT_EQ(codec::to_json(*started).value(), R"({"execution_id":"bg"})");
  auto read = call("exec.read", R"({"execution_id":"bg","wait_ms":30000})");
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->find("stdout")->as_string(), "up\n");
  EXPECT_EQ(daemon_executions_running(*state_, RequestOrigin::local()), (std::pair<uint64_t, uint64_t>{1, 0}));
  EXPECT_EQ(daemon_executions_running(*state_, RequestOrigin::from_hub("wss://full", true)),
            (std::pair<uint64_t, uint64_t>{0, 1}));
  ASSERT_TRUE(call("exec.cancel", R"({"execution_id":"bg"})").ok());
  auto end = call("exec.read", R"({"execution_id":"bg","stdout_offset":3,"wait_ms":30000})");
  ASSERT_TRUE(end.ok());
  EXPECT_EQ(end->find("status")->as_string(), "completed");
  // A hub link below "full" may not run commands.
  EXPECT_EQ(call("exec", R"({"argv":["true"]})", RequestOrigin::from_hub("wss://ask", true)).error().full(),
            "`exec` needs a link with more access than `ask` (zorbel connect \u2026 --access)");
  mirvane::testing::run_async(daemon_executions_shutdown(*state_));
  EXPECT_EQ(call("exec", R"({"argv":["true"]})").error().full(), "tool runtime is shutting down");
}

TEST_F(DaemonMachineMethods, FileMethodsThroughTheDispatcher) {
  auto file = home_.root() / "f.txt";
  auto w = call("fs.write", R"({"path":")" + file.string() + R"(","content":"text"})");
  ASSERT_TRUE(w.ok()) << w.error().full();
  auto r = call("fs.read", R"({"path":")" + file.string() + R"(","encoding":"utf8"})",
                RequestOrigin::from_hub("wss://ask", true));
  ASSERT_TRUE(r.ok()) << r.error().full();
  EXPECT_EQ(r->find("content")->as_string(), "text");
}

TEST_F(DaemonMachineMethods, ToolsListIsShapedForTheCaller) {
  auto names = [](const codec::Value& list) {
    std::vector<std::string> out;
    for (const auto& e : list.as_array()) out.push_back(e.find("name")->as_string());
    return out;
  };
  auto local = call("tools.list", "{}");
  ASSERT_TRUE(local.ok()) << local.error().full();
  auto all = names(*local);
  ASSERT_GE(all.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 4),
            (std::vector<std::string>{"read", "write", "edit", "exec"}));
  auto ask = call("tools.list", "{}", RequestOrigin::from_hub("wss://ask", true));
  ASSERT_TRUE(ask.ok());
  EXPECT_EQ(names(*ask), std::vector<std::string>{"read"});
}

class NamedProvider : public ToolProvider {
 public:
  std::vector<ProviderTool> tools() override {
    return {{"daemon_test_tool_a", "a", codec::Value::object()}, {"daemon_test_tool_b", "b", codec::Value::object()}};
  }
  boost::asio::awaitable<mirvane::base::Result<codec::Value>> call(std::string, codec::Value,
                                                                   ProviderCallContext) override {
    co_return codec::Value();
  }
};

TEST(DaemonProviderTools, NamesInRegistrationOrder) {
  if (!find_provider("daemon_test_tool_a")) {
    ASSERT_TRUE(register_provider(std::make_shared<NamedProvider>()).ok());
  }
  auto names = daemon_provider_tool_names();
  auto a = std::find(names.begin(), names.end(), "daemon_test_tool_a");
  ASSERT_NE(a, names.end());
  ASSERT_NE(a + 1, names.end());
  EXPECT_EQ(*(a + 1), "daemon_test_tool_b");
}

}  // namespace
}  // namespace zorbel
