// The commands that change threads, as the real program runs them: against
// a stand-in control listener for exact requests, and against a real
// service for what it answers.
#include "base/codec/codec.h"
#include "control_stub.h"
#include "serve_child.h"

#include <gtest/gtest.h>

namespace mirvane::cli {
namespace {

using testing::ChildRun;
using testing::run_mirvane;

// A thread the device does not list (never made, or deleted already) is an
// error, and no deletion is sent for it.
TEST(ThreadCommands, DeleteOfAThreadTheDeviceDoesNotListIsAnError) {
  testing::TempHome home;
  testing::ControlStub stub;
  stub.reply("threads.delete", R"({"ok":true})");
  const auto env = testing::child_env(home);
  struct Case {
    std::string fetched;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"null", {"thread", "delete", "42"}},
      {R"({"id":42,"deleted":true})", {"thread", "rm", "42"}},
      {"null", {"thread", "delete", "42", "--json"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fetched + " " + c.args[1]);
    stub.reply("threads.fetch", c.fetched);
    ChildRun r = run_mirvane(c.args, env);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "mirvane: no thread 42 there\n");
  }
  EXPECT_TRUE(stub.params_of("threads.delete").empty());
  // It asked for no more than the first item.
  EXPECT_EQ(stub.params_of("threads.fetch").back(), R"({"id":42,"max_bytes":1})");

  stub.reply("threads.fetch", R"({"id":42,"live":{}})");
  ChildRun r = run_mirvane({"thread", "delete", "42"}, env);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "deleted thread 42\n");
  EXPECT_EQ(stub.params_of("threads.delete"), std::vector<std::string>{R"({"id":42})"});
}

// `thread configure` says what it did; the service's answer is for --json.
TEST(ThreadCommands, ConfigureSaysWhatItDid) {
  testing::TempHome home;
  testing::ControlStub stub;
  stub.reply("threads.patch", R"({"ok":true})");
  const auto env = testing::child_env(home);
  ChildRun text = run_mirvane({"thread", "configure", "5", "--title", "T"}, env);
  EXPECT_EQ(text.code, 0) << text.err;
  EXPECT_EQ(text.out, "configured thread 5\n");
  ChildRun json = run_mirvane({"thread", "configure", "5", "--model", "m", "--json"}, env);
  EXPECT_EQ(json.code, 0) << json.err;
  EXPECT_EQ(json.out, "{\n  \"ok\": true\n}\n");
  EXPECT_EQ(stub.params_of("threads.patch"),
            (std::vector<std::string>{R"({"id":5,"title":"T"})", R"({"id":5,"model":"m"})"}));
}

TEST(ThreadCommands, DeleteTwiceOnARealService) {
  testing::TempHome home;
  testing::TempDir folder;
  testing::ServeChild serve(home);
  ASSERT_TRUE(serve.wait_ready()) << serve.err();
  const auto env = testing::child_env(home);

  ChildRun started = run_mirvane({"run", "--agent", "codex", "hello"}, env, folder.path());
  ASSERT_EQ(started.code, 0) << started.err;
  const std::string id = started.out.substr(0, started.out.find('\n'));
  ASSERT_TRUE(testing::poll_until([&] { return run_mirvane({"show", id}, env).code == 0; }));

  ChildRun deleted = run_mirvane({"thread", "delete", id}, env);
  EXPECT_EQ(deleted.code, 0) << deleted.err;
  EXPECT_EQ(deleted.out, "deleted thread " + id + "\n");
  ASSERT_TRUE(testing::poll_until([&] { return run_mirvane({"show", id}, env).code == 1; }));

  for (const std::string& gone : {id, std::string("99999")}) {
    ChildRun again = run_mirvane({"thread", "delete", gone}, env);
    EXPECT_EQ(again.code, 1) << gone;
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(again.err, "mirvane: no thread " + gone + " there\n");
  }
}

}  // namespace
}  // namespace mirvane::cli
