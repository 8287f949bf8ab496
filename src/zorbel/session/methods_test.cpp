/*
 * Tests the session methods and the sweep against a real registry with running workers. The
 * configured agent points at a path that does not exist, so a prompt goes through the queue and
 * the log and then ends in a failed turn. Workers act on their own time, so tests wait for a log
 * line before they check what a worker did. Settings without a request field, such as age and
 * liveness, are written straight into the record under its lock.
 */
#include "zorbel/session/methods.h"

#include "base/files.h"
#include "session_fixture.h"
#include "zorbel/base_names.h"
#include "zorbel/session/sweep.h"

#include "run_async.h"

#include <gtest/gtest.h>

namespace zorbel {
namespace {

struct MethodsTest : ::testing::Test, mirvane::testing::SessionFixture {
  void SetUp() override {
    // An agent that cannot start: prompts are queued and their turns fail,
    // no process is involved.
    Config c;
    CustomAgent a;
    a.id = "fake";
    a.command = "/nonexistent/agent";
    c.custom_agents.push_back(a);
    open(c);
  }
  // Runs before the fixture's members are destroyed, so the workers are told to stop while the
  // state still exists.
  void TearDown() override { mirvane::testing::run_async(sessions_stop_all(state)); }
};

TEST_F(MethodsTest, PromptChecksItsInputAndLogsTheTextAsSent) {
  auto s = create();
  // The text holds a space, a tab and a no-break space, so trimming has to know Unicode spaces and
  // not just ASCII ones.
  EXPECT_EQ(session_prompt(*state, s.id, " \t\u00a0", std::nullopt, std::nullopt).error().full(),
            "empty prompt");
  EXPECT_EQ(session_prompt(*state, s.id, "x", std::string("Queue"), std::nullopt).error().full(),
            "mode must be queue, steer or interrupt");
  EXPECT_EQ(session_prompt(*state, "nope", "x", std::nullopt, std::nullopt).error().full(),
            "no session `nope`");
  // An id of 65 bytes is one over the limit and gets replaced, hence the 12-character turn id
  // below. The leading spaces must survive into the log.
  auto r = session_prompt(*state, s.id, "  padded", std::nullopt, std::string(65, 'a'));
  ASSERT_TRUE(r.ok());
  const std::string turn = r->find("turn_id")->as_string();
  EXPECT_EQ(turn.size(), 12u);
  EXPECT_EQ(codec::to_json(*r).value(), R"({"session_id":")" + s.id + R"(","turn_id":")" + turn + R"("})");
  ASSERT_TRUE(wait_line(s.id, "user_message " + turn));
  auto h = session_history(*state, s.id, 0, std::nullopt);
  EXPECT_EQ(h->events.front().event, AgentEvent(AgentEvent::UserMessage{turn, "  padded"}));
  // The agent cannot start: the turn fails with the start's error, and the
  // session is suspended.
  ASSERT_TRUE(wait_line(s.id, "status suspended"));
  bool failed = false;
  // rfind with position 0 can match only at the start of the line, which makes this a prefix test.
  // The rest of the line, the start error itself, is left open.
  for (const auto& l : lines(s.id)) failed = failed || l.rfind("turn_ended " + turn + " failed (", 0) == 0;
  EXPECT_TRUE(failed);
}

TEST_F(MethodsTest, ConfigureAppliesGivenFieldsAndKeepsNamesUnique) {
  auto a = create("fake", "ask");
  auto b = create();
  {
    // ConfigureParams has no field for allow_session, so the test sets it directly to see which
    // requests clear it.
    auto h = session_lookup(*state, a.id)->handle;
    std::lock_guard lock(h->meta_mu);
    h->meta.allow_session = true;
  }
  auto same = session_configure(*state, a.id, ConfigureParams{"m", "high", "ask", "alpha"});
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(same->model, std::optional<std::string>("m"));
  EXPECT_EQ(same->effort, std::optional<std::string>("high"));
  EXPECT_TRUE(same->allow_session);  // access unchanged
  // One request covers all cases: the empty model clears "m", the absent effort and name stay, and
  // going from ask to edit drops allow_session.
  auto changed = session_configure(*state, a.id, ConfigureParams{"", std::nullopt, "edit", std::nullopt});
  ASSERT_TRUE(changed.ok());
  EXPECT_FALSE(changed->model);
  EXPECT_EQ(changed->effort, std::optional<std::string>("high"));
  EXPECT_FALSE(changed->allow_session);
  EXPECT_EQ(changed->name, std::optional<std::string>("alpha"));

  EXPECT_EQ(session_configure(*state, a.id, ConfigureParams{{}, {}, "root", {}}).error().full(),
            "access must be one of full, edit, ask, read_only");
  EXPECT_EQ(session_configure(*state, b.id, ConfigureParams{{}, {}, {}, "alpha"}).error().full(),
            "name `alpha` is taken");
  // Five characters of the first session's id are enough to resolve to it, so the second session
  // may not take them as a name.
  EXPECT_EQ(session_configure(*state, b.id, ConfigureParams{{}, {}, {}, a.id.substr(0, 5)}).error().full(),
            "name `" + a.id.substr(0, 5) + "` is taken");
  // The session's own prefix resolves to itself and is therefore allowed.
  EXPECT_TRUE(session_configure(*state, a.id, ConfigureParams{{}, {}, {}, a.id.substr(0, 6)}).ok());
  EXPECT_EQ(session_configure(*state, "zzzz", ConfigureParams{}).error().full(), "no session `zzzz`");
  // The number 1 is not a string, so decoding fails, and message() gives the context added by
  // configure_params_read.
  auto bad = configure_params_read(*codec::parse_value(R"({"model":1})"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "session.configure params");
}

TEST_F(MethodsTest, SweepSuspendsIdleLiveSessionsAndClosesOldOnes) {
  auto fresh = create();
  auto stale = create();
  auto old = create();
  auto busy = create();
  // Read once, so all four ages count from the same instant.
  const uint64_t now = unix_time_ms();
  // A running background task keeps a session busy. (Its queue length is
  // the worker's to write, on every pass of its loop.)
  auto set = [&](const std::string& id, uint64_t age_ms, bool live, bool busy) {
    auto h = session_lookup(*state, id)->handle;
    std::lock_guard lock(h->meta_mu);
    h->meta.last_active_at = now - age_ms;
    h->meta.live = live;
    if (busy) h->meta.tasks = {BackgroundTask::started("task-1")};
  };
  set(fresh.id, 599'000, true, false);
  set(stale.id, 601'000, true, false);
  set(old.id, 8ull * 24 * 3600 * 1000, true, false);
  set(busy.id, 9ull * 24 * 3600 * 1000, true, true);
  // Writes the history file first, since otherwise the later check that it is gone would prove
  // nothing.
  ASSERT_TRUE(session_history_save(*state, *session_lookup(*state, old.id)->handle).ok());
  ASSERT_TRUE(std::filesystem::exists(session_history_path(*state, old.id)));
  auto result = mirvane::testing::run_async(sessions_sweep(state, false));
  EXPECT_EQ(codec::to_json(result).value(),
            R"({"suspended":[")" + stale.id + R"("],"removed":[")" + old.id + R"("]})");
  EXPECT_FALSE(session_lookup(*state, old.id).ok());
  EXPECT_FALSE(std::filesystem::exists(session_history_path(*state, old.id)));
  EXPECT_EQ(mirvane::base::read_file(home / "sessions.json")->find(old.id), std::string::npos);
  // The forced sweep also takes the session at 599 seconds, but still leaves the busy one alone.
  auto forced = mirvane::testing::run_async(sessions_sweep(state, true));
  EXPECT_NE(codec::to_json(forced).value().find(fresh.id), std::string::npos);
  EXPECT_EQ(codec::to_json(forced).value().find(busy.id), std::string::npos);
  auto closed = mirvane::testing::run_async(session_close(state, "nothing"));
  EXPECT_EQ(closed.error().full(), "no session `nothing`");
}

}  // namespace
}  // namespace zorbel
