#include "zorbel/computer/helper_process.h"

#include "base/codec/codec.h"
#include "base/codec/parse.h"
#include "base/files.h"
#include "base/runtime.h"
#include "run_async.h"
#include "scoped_env.h"
#include "temp_home.h"
#include "zorbel/base_names.h"

#include <gtest/gtest.h>

#include <sstream>

namespace zorbel {
namespace {

using mirvane::testing::run_async;

// A daemon's computer state whose helper is the scripted stand-in; every
// request line the helpers receive lands in `log`.
class HelperCall : public ::testing::Test {
 protected:
  mirvane::testing::TempDir dir;
  std::filesystem::path log = dir.path() / "helper.log";
  mirvane::testing::ScopedEnv env;
  ComputerState state{mirvane::base::agent_runtime().executor()};

  void SetUp() override {
    env.set("COMPUTER_HELPER_LOG", log.string());
    state.helper_program = std::string(MIRVANE_SOURCE_DIR) + "/tests/support/computer_helper.py";
  }

  mirvane::base::Result<Value> call(const std::string& request,
                                    std::optional<std::string> op_name = std::nullopt) {
    return run_async(computer_helper_call(*codec::parse_value(request), state, op_name));
  }

  // (pid, line) of every request received so far.
  std::vector<std::pair<uint64_t, std::string>> received() {
    std::vector<std::pair<uint64_t, std::string>> out;
    auto text = mirvane::base::read_file(log);
    if (!text.ok()) return out;
    std::istringstream lines(*text);
    for (std::string l; std::getline(lines, l);) {
      auto v = codec::parse_value(l);
      out.emplace_back(v->find("pid")->as_u64(), v->find("line")->as_string());
    }
    return out;
  }
};

TEST_F(HelperCall, OneHelperServesRequestsInTurnWithRisingIds) {
  auto a = call(R"({"op": "resolve", "args": {"app": "safari", "installed": false}})");
  ASSERT_TRUE(a.ok()) << a.error().full();
  EXPECT_EQ(*codec::to_json(*a), R"({"bundle_id":"com.apple.Safari","name":"Safari"})");
  // An id of the caller's is replaced in its place.
  auto b = call(R"({"op": "list_apps", "id": "mine"})");
  ASSERT_TRUE(b.ok()) << b.error().full();
  auto got = received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].first, got[1].first);
  EXPECT_EQ(got[0].second, R"({"op":"resolve","args":{"app":"safari","installed":false},"id":0})");
  EXPECT_EQ(got[1].second, R"({"op":"list_apps","id":1})");
  // The brand names no executable here, so the scripted helper stands in
  // for it: started with "__computer --responsible".
  std::string first = *mirvane::base::read_file(log);
  auto argv = codec::parse_value(first.substr(0, first.find('\n')));
  EXPECT_EQ(*codec::to_json(*argv->find("argv")), R"(["__computer","--responsible"])");
}

TEST_F(HelperCall, OperatorsGetHelpersOfTheirOwn) {
  ASSERT_TRUE(call(R"({"op": "list_apps"})", "Alpha").ok());
  ASSERT_TRUE(call(R"({"op": "list_apps"})", "Beta").ok());
  ASSERT_TRUE(call(R"({"op": "list_apps"})").ok());
  ASSERT_TRUE(call(R"({"op": "list_apps"})", "").ok());
  auto got = received();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_NE(got[0].first, got[1].first);
  EXPECT_NE(got[1].first, got[2].first);
  // No name and the empty name share one helper.
  EXPECT_EQ(got[2].first, got[3].first);
}

TEST_F(HelperCall, AResolveWhoseHelperDiesIsSentOnceMoreThenFails) {
  auto r = call(R"({"op": "resolve", "args": {"app": "die", "installed": false}})");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().full(), "the computer-use helper exited");
  auto got = received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NE(got[0].first, got[1].first);
  EXPECT_EQ(got[0].second, got[1].second);
  // The next request starts a fresh helper and gets its answer.
  EXPECT_TRUE(call(R"({"op": "list_apps"})").ok());
  EXPECT_EQ(received().size(), 3u);
}

TEST_F(HelperCall, AToolIsNeverSentTwice) {
  auto r = call(R"({"op": "tool", "tool": "computer_click", "args": {"behave": "die"}})");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().full(), "the computer-use helper exited");
  EXPECT_EQ(received().size(), 1u);
}

TEST_F(HelperCall, ASilentHelperIsKilledAtTheReplyLimit) {
  state.reply_limit = std::chrono::seconds(1);
  auto r = call(R"({"op": "tool", "tool": "computer_click", "args": {"behave": "hang"}})");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().full(), "the app did not respond within 1s");
  ASSERT_TRUE(call(R"({"op": "list_apps"})").ok());
  auto got = received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NE(got[0].first, got[1].first);
}

TEST_F(HelperCall, RepliesAndWhatTheyDoToTheHelper) {
  // Not JSON: an error, the helper stays.
  auto noise = call(R"({"op": "tool", "tool": "computer_click", "args": {"behave": "noise"}})");
  ASSERT_FALSE(noise.ok());
  EXPECT_EQ(noise.error().message(), "helper reply");
  auto fail = call(R"({"op": "tool", "tool": "computer_click", "args": {"behave": "fail"}})");
  ASSERT_FALSE(fail.ok());
  EXPECT_EQ(fail.error().full(), "computer use failed");
  // A missing permission: the answer is used, and the helper replaced.
  auto perm = call(R"({"op": "tool", "tool": "computer_click", "args": {"behave": "permission"}})");
  ASSERT_TRUE(perm.ok()) << perm.error().full();
  EXPECT_EQ(perm->find("warnings")->as_array().at(0).as_string(),
            "permission_missing: screen_recording");
  ASSERT_TRUE(call(R"({"op": "list_apps"})").ok());
  auto got = received();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].first, got[2].first);
  EXPECT_NE(got[2].first, got[3].first);
}

TEST_F(HelperCall, AHelperThatCannotStartFailsAtOnce) {
  state.helper_program = dir.path() / "missing";
  auto r = call(R"({"op": "list_apps"})");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "start the computer-use helper");
}

}  // namespace
}  // namespace zorbel
