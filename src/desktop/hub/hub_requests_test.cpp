// The Hub's creation requests against a scripted service: what each reads
// of the action's result, when the mirror is caught up, and which failures
// are reported.
#include "desktop/hub/hub_requests.h"

#include "base/codec/codec.h"
#include "base/codec/parse.h"
#include "core/model/desktop_core/snapshot.h"
#include "core/model/db/settings_keys.h"
#include "core/links/live/feed_testing.h"
#include "desktop/service/test_owner_thread.h"

#include <gtest/gtest.h>

#include <mutex>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;

// Writes a resetting snapshot of run "run-1" as JSON, with `order` in the order the ids are given.
// The Fixture's Hub starts from revision 1, so the catch-up replies are built with revision 2.
std::string snapshot_text(uint64_t revision, std::vector<uint64_t> threads) {
  core::Snapshot s;
  s.name = "box";
  s.instance = "run-1";
  s.revision = revision;
  s.reset = true;
  s.prefs = codec::Value::object();
  for (uint64_t id : threads) s.threads.push_back(core::feed_testing::thread_with(id, 0));
  s.order = threads;
  return codec::to_json(s.serialize().value()).value();
}

// Applies snapshots as far as the Hub sees them: run, revision, threads.
ApplySnapshot plain_apply() {
  // A text that does not parse leaves through MIRVANE_TRY with the parser's own error, which is
  // how a reply of "{}" comes to the caller as "missing field `name`". Nothing is written to
  // Fixture::state here.
  return [](std::string_view text) -> base::Result<HubApplied> {
    MIRVANE_TRY(s, core::Snapshot::from_json_text(text));
    HubApplied a;
    a.instance = s.instance;
    a.revision = s.revision;
    for (const auto& t : s.threads) a.threads.push_back({t.id, t.title});
    return a;
  };
}

// A real Hub and ActLane over a scripted transport, with answers run from `owner` by the test.
// Acts run on the blocking pool, where `result` is read and `sent` is written under `mu`; a test
// changes `result` only once the previous answer has come.
struct Fixture {
  testing::OwnerQueue owner;
  std::mutex mu;
  std::vector<std::string> sent;
  // The `result` of the next act, as JSON text.
  std::string result = "null";
  // None makes the pull fail with "the service is gone".
  std::optional<std::string> pulled;  // the catch-up's reply text
  int pulls = 0;
  std::vector<std::string> reports;
  // Apart from the Hub's own list of threads: a pull does not fill it, so a test puts the bots in
  // by hand.
  MirrorState state;
  std::shared_ptr<ActLane> lane;
  std::shared_ptr<Hub> hub;
  HubRequests requests;

  Fixture() {
    // The transport answers with the run and revision the Hub already holds; only `result` changes
    // from test to test.
    lane = ActLane::create(
        [this](std::string_view, const codec::Value& params) -> base::Result<codec::Value> {
          std::lock_guard lock(mu);
          sent.push_back(codec::to_json(params).value());
          codec::Value reply = codec::Value::object();
          reply.set("instance", codec::Value("run-1"));
          reply.set("revision", codec::Value(uint64_t{1}));
          reply.set("result", codec::parse(result).value());
          return reply;
        },
        blocking_pool_runner(), owner.post(),
        [](const EditValues&) { return MirrorEdits{}; });
    lane->set_baseline(edit_values_of(core::prefs_defaults(), {}, {}));
    hub = std::make_shared<Hub>(plain_apply(), snapshot_text(1, {7}), lane);
    requests.hub = hub;
    requests.report = [this](const base::Error& e) { reports.push_back(e.full()); };
    // Answers before it returns, unlike the acts. The expected text has `since` at 1, so one
    // fixture serves for a pull made before the Hub moves on: a second one after a revision 2
    // snapshot would not match.
    requests.pull = [this](codec::Value params, std::function<void(base::Result<std::string>)> done) {
      ++pulls;
      // No thread is wanted whole: the transcripts may all come as their ends.
      EXPECT_EQ(codec::to_json(params).value(),
                R"({"instance":"run-1","since":1,"deltas":true,"withhold":true,"whole":[],"missing":[]})");
      if (pulled) done(*pulled);
      else done(base::Error("the service is gone"));
    };
    requests.state = [this] { return &state; };
  }
  // The slot is empty until the callback has run, so an answer of "none" is told from no answer.
  // If none comes, the expectation fails and a default value lets the test go on.
  template <class T>
  T wait(std::optional<T>& slot) {
    EXPECT_TRUE(owner.until([&] { return slot.has_value(); }));
    return slot.value_or(T{});
  }
};

// One text for both outcomes, so that a case needs a single expected string: 9 gives "9", a
// failure "error: " and its message.
std::string text_of(const base::Result<uint64_t>& r) {
  return r.ok() ? std::to_string(*r) : "error: " + r.error().full();
}

TEST(HubRequests, ANewBotsIdOrAReportedFailure) {
  Fixture f;
  f.result = R"("bot_1")";
  std::optional<std::optional<std::string>> got;
  hub_add_bot(f.requests, codec::parse(R"({"profile":{"name":"Ada"}})").value(),
              [&](std::optional<std::string> id) { got = std::move(id); });
  EXPECT_EQ(f.wait(got), std::optional<std::string>("bot_1"));
  EXPECT_EQ(f.sent.back(), R"({"CreateBot":{"profile":{"name":"Ada"}}})");
  EXPECT_TRUE(f.reports.empty());

  f.result = "null";
  // Emptied first, or the wait would return at once with the previous answer.
  got.reset();
  hub_add_bot(f.requests, codec::Value::object(), [&](std::optional<std::string> id) { got = std::move(id); });
  EXPECT_EQ(f.wait(got), std::nullopt);
  ASSERT_EQ(f.reports.size(), 1u);
  EXPECT_TRUE(f.reports[0].starts_with("Mirvane returned no bot ID: ")) << f.reports[0];
  EXPECT_EQ(f.pulls, 0);
}

// Thread 7 is in the Fixture's first snapshot, so its id is given without a pull. Thread 9 is not,
// so one pull is made and its snapshot brings it. Thread 10 is still absent after that pull, which
// ends in the failure.
TEST(HubRequests, AChatIsHeldBeforeItsIdIsGiven) {
  struct Case {
    const char* result;
    std::optional<std::string> pulled;
    std::string outcome;
    int pulls;
  } cases[] = {
      {"7", std::nullopt, "7", 0},  // already in the mirror
      {"-1", std::nullopt, "error: Mirvane returned no chat ID", 0},
      {"2.5", std::nullopt, "error: Mirvane returned no chat ID", 0},
      {"9", snapshot_text(2, {7, 9}), "9", 1},
      {"10", snapshot_text(2, {7, 9}), "error: the chat is no longer available", 1},
      {"9", std::string("null"), "error: expected an object", 1},
      // A reply that is no snapshot fails with what its reading said.
      {"9", std::string("{}"), "error: missing field `name`", 1},
      {"9", std::nullopt, "error: the service is gone", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    // Made anew for each case: a pull that brought thread 9 would leave it in the Hub, and the
    // later cases for 9 would then make no pull.
    Fixture f;
    f.result = c.result;
    f.pulled = c.pulled;
    std::optional<base::Result<uint64_t>> got;
    hub_open_bot_chat(f.requests, "bot_1", [&](base::Result<uint64_t> id) { got = std::move(id); });
    ASSERT_TRUE(f.owner.until([&] { return got.has_value(); }));
    const std::string outcome = text_of(*got);
    // For the "null" reply only the failure is checked, not its wording; the other cases must
    // match in full.
    if (c.outcome.starts_with("error: expected"))
      EXPECT_TRUE(outcome.starts_with("error: ")) << outcome;
    else
      EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(f.pulls, c.pulls);
    EXPECT_EQ(f.sent.back(), R"({"BotChat":"bot_1"})");
  }

  // The same through act_for_chat: the failure is reported instead.
  Fixture f;
  // A negative number cannot be a thread's id, so the callback gets none and the message goes to
  // `reports`.
  f.result = "-1";
  std::optional<std::optional<uint64_t>> got;
  hub_act_for_chat(f.requests, codec::parse(R"({"SaveGroup":{"group":{}}})").value(),
                   [&](std::optional<uint64_t> id) { got = id; });
  EXPECT_EQ(f.wait(got), std::nullopt);
  EXPECT_EQ(f.reports, std::vector<std::string>{"Mirvane returned no chat ID"});
}

// Goes from no bots, through a bot the state holds, to one it lacks; only the last needs a pull.
TEST(HubRequests, ImportedBotsCatchTheMirrorUpOnlyWhenOneIsMissing) {
  const std::string bot = R"({"id":"bot_a","name":"A","avatar":"","description":"","instructions":"",)"
                          R"("agent":"claude","access":"edit","created_at":1})";
  Fixture f;
  f.result = "[]";
  std::optional<base::Result<std::vector<core::Bot>>> got;
  hub_import_cloud_bots(f.requests, codec::Value::object(), [&](auto r) { got = std::move(r); });
  ASSERT_TRUE(f.owner.until([&] { return got.has_value(); }));
  ASSERT_TRUE(got->ok());
  EXPECT_TRUE((*got)->empty());
  EXPECT_EQ(f.pulls, 0);

  f.result = "[" + bot + "]";
  f.state.store.bots.push_back(codec::parse(bot).value());
  got.reset();
  hub_import_cloud_bots(f.requests, codec::Value::object(), [&](auto r) { got = std::move(r); });
  ASSERT_TRUE(f.owner.until([&] { return got.has_value(); }));
  ASSERT_TRUE(got->ok()) << got->error().full();
  EXPECT_EQ((*got)->at(0).id, "bot_a");
  EXPECT_EQ(f.pulls, 0);

  f.state.store.bots.clear();
  // This snapshot is built without bots and plain_apply leaves `state` alone, so the bot is still
  // not in the state after the pull. The request succeeds all the same.
  f.pulled = snapshot_text(2, {7});
  std::optional<base::Result<core::Bot>> synced;
  f.result = bot;
  hub_sync_zari_bot(f.requests, codec::Value::object(), [&](auto r) { synced = std::move(r); });
  ASSERT_TRUE(f.owner.until([&] { return synced.has_value(); }));
  ASSERT_TRUE(synced->ok()) << synced->error().full();
  EXPECT_EQ(f.pulls, 1);

  // The id is a number where a text is needed, so reading the bot fails and the error carries the
  // prefix checked below.
  f.result = R"({"id":3})";
  synced.reset();
  hub_sync_zari_bot(f.requests, codec::Value::object(), [&](auto r) { synced = std::move(r); });
  ASSERT_TRUE(f.owner.until([&] { return synced.has_value(); }));
  ASSERT_FALSE(synced->ok());
  EXPECT_TRUE(synced->error().full().starts_with("Mirvane returned invalid Zari Bot: ")) << synced->error().full();
}

}  // namespace
}  // namespace mirvane::desktop
