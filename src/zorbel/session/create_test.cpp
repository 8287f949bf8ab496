#include "zorbel/session/create.h"

#include "base/files.h"
#include "session_fixture.h"
#include "zorbel/base_names.h"
#include "zorbel/session/sweep.h"

#include "run_async.h"

#include <gtest/gtest.h>

namespace zorbel {
namespace {

const std::string kHub = "https://hub.example";

struct CreateTest : ::testing::Test, mirvane::testing::SessionFixture {
  void TearDown() override {
    if (state) mirvane::testing::run_async(sessions_stop_all(state));
  }
  CreateParams params(std::string agent = "fake") {
    CreateParams p;
    p.agent = std::move(agent);
    p.cwd = work;
    return p;
  }
};

TEST_F(CreateTest, ChecksInTheirOrderAndCreatesNothingOnFailure) {
  auto config = config_with_fake();
  HubLink allowed;
  allowed.url = kHub;
  allowed.instructions = true;
  config.hubs.push_back(allowed);
  open(config);
  const auto hub = CallerIdentity::hub(kHub, true);
  const auto other_hub = CallerIdentity::hub("https://other.example", true);
  struct Row {
    const char* name;
    std::function<void(CreateParams&)> change;
    std::string error;
  };
  const std::vector<Row> rows = {
      {"unknown agent first", [](auto& p) { p.agent = "nope"; p.access = "bad"; },
       "unknown agent `nope` (available: *"},
      {"access", [](auto& p) { p.access = "Full"; }, "access must be one of full, edit, ask, read_only"},
      {"visibility", [](auto& p) { p.visibility = "hidden"; }, "visibility must be one of shared, local"},
      {"hub local", [&](auto& p) { p.visibility = "local"; p.origin = hub; },
       "a hub cannot create a `local` session: it would be hidden from that hub too"},
      {"hub extra args", [&](auto& p) { p.extra_args = {"-x"}; p.origin = hub; },
       "`extra_args` and `ephemeral` are accepted from local connections only"},
      {"hub ephemeral", [&](auto& p) { p.ephemeral = true; p.origin = hub; },
       "`extra_args` and `ephemeral` are accepted from local connections only"},
      {"hub instructions", [&](auto& p) { p.instructions = "be brief"; p.origin = other_hub; },
       "`instructions` are accepted from local connections, and from hubs this computer allows"},
      {"65 arguments", [](auto& p) { p.extra_args.assign(65, ""); },
       "`extra_args` takes at most 64 arguments"},
      {"long before NUL", [](auto& p) { p.extra_args = {std::string(5000, 'a'), std::string("a\0b", 3)}; },
       "an `extra_args` entry is 5000 bytes; the limit is 4096"},
      {"NUL", [](auto& p) { p.extra_args = {std::string("a\0b", 3)}; },
       "`extra_args` entries cannot contain NUL bytes"},
      {"feature before length", [](auto& p) { p.instructions = std::string(40000, 'i'); },
       "agent `fake` does not support `instructions` (no `instructions` in its features)"},
      {"ephemeral feature", [](auto& p) { p.ephemeral = true; },
       "agent `fake` does not support `ephemeral` (no `ephemeral` in its features)"},
      {"app name", [](auto& p) { p.app_name = "a/b"; },
       "`app_name` cannot start with `.` or contain `/`, `:` or control characters"},
      {"app name length", [](auto& p) { p.app_name = std::string(49, 'a'); },
       "`app_name` is at most 48 characters"},
      {"ephemeral resume", [](auto& p) { p.agent = "claude"; p.ephemeral = true; p.resume = "r"; },
       "an `ephemeral` session cannot `resume` a native conversation"},
      {"cwd file", [&](auto& p) { p.cwd = dir.path() / "file"; },
       "cwd `" + (dir.path() / "file").string() + "` is not a directory"},
  };
  ASSERT_TRUE(mirvane::base::write_file_atomic(dir.path() / "file", "x").ok());
  for (const auto& r : rows) {
    auto p = params();
    r.change(p);
    auto got = session_create(state, p);
    ASSERT_FALSE(got.ok()) << r.name;
    const auto& want = r.error;
    if (want.back() == '*')
      EXPECT_EQ(got.error().full().rfind(want.substr(0, want.size() - 1), 0), 0u) << got.error().full();
    else
      EXPECT_EQ(got.error().full(), want) << r.name;
  }
  EXPECT_TRUE(state->sessions.empty());
  EXPECT_FALSE(std::filesystem::exists(home / "sessions.json"));
}

TEST_F(CreateTest, ANewSessionStartsIdleAndANameMakesCreationIdempotent) {
  auto config = config_with_fake();
  config.default_access = AccessLevel::ask;
  open(config);
  auto p = params();
  p.name = "work";
  p.instructions = "   ";  // blank: dropped, even without the feature
  p.app_name = "  Zorbel ";
  p.history = std::nullopt;
  auto first = session_create(state, p);
  ASSERT_TRUE(first.ok()) << first.error().full();
  EXPECT_EQ(first->id.size(), 12u);
  EXPECT_EQ(first->status, SessionStatus::idle);
  EXPECT_EQ(first->access, AccessLevel::ask);
  EXPECT_EQ(first->origin, "local");
  EXPECT_EQ(first->visibility, "shared");
  EXPECT_TRUE(first->history);
  EXPECT_FALSE(first->instructions);
  EXPECT_FALSE(first->app_name);
  EXPECT_EQ(first->created_at, first->last_active_at);
  EXPECT_FALSE(first->features.empty());

  auto again = params();
  again.name = "work";
  again.model = "other";
  again.cwd = dir.path();
  auto second = session_create(state, again);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->id, first->id);
  EXPECT_FALSE(second->model);
  EXPECT_EQ(state->sessions.size(), 1u);

  auto wrong_agent = params("claude");
  wrong_agent.name = "work";
  EXPECT_EQ(session_create(state, wrong_agent).error().full(),
            "session `work` exists with agent `fake`");
  auto by_prefix = params();
  by_prefix.name = first->id.substr(0, 4);
  EXPECT_EQ(session_create(state, by_prefix)->id, first->id);
  auto hidden = params();
  hidden.name = "work";
  hidden.origin = CallerIdentity::hub(kHub, false);
  EXPECT_EQ(session_create(state, hidden).error().full(), "session name `work` is in use");

  // Saved: the record is in sessions.json.
  EXPECT_NE(mirvane::base::read_file(home / "sessions.json")->find(first->id), std::string::npos);
}

TEST_F(CreateTest, ParamsReaderKeepsItsContext) {
  auto bad = create_params_read(*codec::parse_value(R"({"agent":"fake","current_model":3})"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "session.create params");
  auto dup = create_params_read(*codec::parse(R"({"agent":"a","agent":"b"})", codec::Keys::keep_repeated));
  ASSERT_FALSE(dup.ok());
  auto missing = create_params_read(*codec::parse_value(R"({"cwd":null,"history":null})"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().causes().at(0).rfind("missing field `agent`", 0), 0u);
  auto good = create_params_read(*codec::parse_value(R"({"agent":"fake","cwd":null,"history":null,"x":{}})"));
  ASSERT_TRUE(good.ok());
  EXPECT_FALSE(good->cwd);
  EXPECT_FALSE(good->history);
  EXPECT_FALSE(good->origin);
}

}  // namespace
}  // namespace zorbel
