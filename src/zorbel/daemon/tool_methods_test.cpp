#include "zorbel/daemon/tool_methods.h"

#include "base/codec/codec.h"
#include "daemon_test_support.h"
#include "zorbel/base_names.h"
#include "zorbel/daemon/dispatch.h"

namespace zorbel {
namespace {

namespace fs = std::filesystem;
using mirvane::testing::run_async;

class DaemonTools : public testing::DaemonTest {
 protected:
  fs::path file = dir.path() / "notes.txt";
  void SetUp() override {
    DaemonTest::SetUp();
    Config c;
    c.machine_id = "m-1";
    c.hubs.push_back({.url = "wss://ask", .access = AccessLevel::ask});
    c.hubs.push_back({.url = "wss://full", .access = AccessLevel::full});
    start(c);
  }
  mirvane::base::Result<codec::Value> ask(const std::string& method, const std::string& params,
                                          RequestOrigin origin = RequestOrigin::local()) {
    return run_async(zorbel_dispatch_request(handle->state, method,
                                             *codec::parse_value(params), origin));
  }
  std::string write_call(const char* extra = "") {
    return R"({"name": "write", "arguments": {"path": ")" + file.string() +
           R"(", "content": "from a hub"})" + extra + "}";
  }
};

TEST_F(DaemonTools, ALocalCallRunsTheBuiltInTool) {
  ASSERT_TRUE(mirvane::base::write_file_atomic(file, "hello").ok());
  auto r = ask("tools.call", R"({"name": "read", "arguments": {"path": ")" + file.string() + R"("}})");
  ASSERT_TRUE(r.ok()) << r.error().full();
  EXPECT_NE(codec::to_json(*r)->find("hello"), std::string::npos);
}

TEST_F(DaemonTools, AHubWriteWaitsForThePersonAndRunsOnceApproved) {
  auto parked = ask("tools.call", write_call(R"(, "approvals": true, "session": "s1")"),
                    RequestOrigin::from_hub("wss://ask", false));
  ASSERT_TRUE(parked.ok()) << parked.error().full();
  EXPECT_EQ(parked->find("status")->as_string(), "approval_required");
  EXPECT_FALSE(fs::exists(file));
  std::string id = parked->find("approval_id")->as_string();
  // Another caller cannot answer it.
  auto foreign = ask("tools.approve", R"({"approval_id": ")" + id + R"(", "decision": "allow"})",
                     RequestOrigin::from_hub("wss://full", false));
  EXPECT_FALSE(foreign.ok());
  auto done = ask("tools.approve", R"({"approval_id": ")" + id + R"(", "decision": "allow"})",
                  RequestOrigin::from_hub("wss://ask", false));
  ASSERT_TRUE(done.ok()) << done.error().full();
  EXPECT_EQ(*mirvane::base::read_file(file), "from a hub");
  // Consumed: a second answer finds nothing.
  EXPECT_FALSE(ask("tools.approve", R"({"approval_id": ")" + id + R"(", "decision": "allow"})",
                   RequestOrigin::from_hub("wss://ask", false))
                   .ok());
}

TEST_F(DaemonTools, RefusalsAndBadCalls) {
  auto no_approvals = ask("tools.call", write_call(), RequestOrigin::from_hub("wss://ask", false));
  EXPECT_FALSE(no_approvals.ok());
  EXPECT_FALSE(fs::exists(file));
  struct Case {
    const char* method;
    const char* params;
    const char* error;
  };
  for (const Case& c : {
           Case{"tools.call", R"({"name": "computer_click", "arguments": {}})", "computer use needs macOS"},
           Case{"tools.call", R"({"name": "computer_click", "arguments": 3})", "arguments must be an object"},
           Case{"tools.call", R"({"name": "read", "arguments": [1]})", "arguments must be an object"},
           Case{"tools.call", R"({"name": "frobnicate", "arguments": {}})", "unknown built-in tool `frobnicate`"},
           Case{"tools.approve", R"({"approval_id": 5, "decision": "allow"})", "approval_id is required"},
           Case{"tools.approve", R"({"approval_id": "x"})", "decision is required"},
           Case{"tools.approve", R"({"approval_id": "x", "decision": "maybe"})",
                "decision must be allow, allow_session or deny"},
       }) {
    auto r = ask(c.method, c.params);
    ASSERT_FALSE(r.ok()) << c.params;
    EXPECT_EQ(r.error().full(), c.error) << c.params;
  }
  auto bad = ask("tools.call", R"({"arguments": {}})");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "tools.call params");
}

TEST_F(DaemonTools, ComputerUseStopAndResetChangeOnlyTheMark) {
  auto stop = ask("computer.stop", R"({"session": "c1"})", RequestOrigin::from_hub("wss://ask", false));
  ASSERT_TRUE(stop.ok());
  EXPECT_EQ(*codec::to_json(*stop), R"({"ok":true})");
  EXPECT_EQ(handle->state->computer.stopped.count({"wss://ask", "c1"}), 1u);
  ASSERT_TRUE(ask("computer.reset", R"({"session": "c1"})", RequestOrigin::from_hub("wss://ask", false)).ok());
  EXPECT_TRUE(handle->state->computer.stopped.empty());
}

}  // namespace
}  // namespace zorbel
