#include "core/links/webhook_bots/turn.h"

#include "base/net/asio_names.h"
#include "brindlow_standin.h"
#include "eventually.h"
#include "run_async.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <mutex>

namespace mirvane::core {
namespace {

using testing::BrindlowStandIn;
using std::chrono::milliseconds;

const std::string kTurns = "/api/webhook-bots/v1/turns";

// A clock that only moves when the turn pauses.
struct TestClock {
  // Held by shared pointers so that the closures made by clock() and the test's own copy see the
  // same time and pauses. Assigning a new TestClock therefore starts from zero without touching
  // closures made earlier.
  std::shared_ptr<std::atomic<int64_t>> ms = std::make_shared<std::atomic<int64_t>>(0);
  std::shared_ptr<std::mutex> m = std::make_shared<std::mutex>();
  std::shared_ptr<std::vector<int64_t>> pauses = std::make_shared<std::vector<int64_t>>();
  ZariClock clock() const {
    // Local copies let the lambdas capture the shared state by value instead of this, so they do
    // not depend on the TestClock object staying alive.
    auto ms_ = ms;
    auto m_ = m;
    auto pauses_ = pauses;
    const auto epoch = std::chrono::steady_clock::now();
    return ZariClock{[ms_, epoch] { return epoch + milliseconds(ms_->load()); },
                     [ms_, m_, pauses_](milliseconds d, ZariInterrupt i) -> asio::awaitable<bool> {
                       // An interrupted pause is neither recorded nor added to the time, so the
                       // list holds only pauses that ran in full.
                       if (i && i->load()) co_return false;
                       {
                         std::lock_guard lock(*m_);
                         pauses_->push_back(d.count());
                       }
                       *ms_ += d.count();
                       co_return true;
                     }};
  }
  std::vector<int64_t> paused() const {
    std::lock_guard lock(*m);
    return *pauses;
  }
};

struct Outcome {
  // Starts as an error, so an outcome that was never filled in cannot pass for a success.
  base::Result<ZariTurnResult> result = base::Error("not run");
  std::vector<std::string> progress;
};

asio::awaitable<base::Result<ZariTurnResult>> turn_on(std::string base, BotEntry entry, ZariInterrupt interrupt,
                                                      std::function<void(std::string)> progress, ZariClock clock) {
  auto ex = co_await asio::this_coro::executor;
  // Lives in this coroutine's frame because zari_bot_run_turn keeps only a reference to it;
  // awaiting the turn below keeps the frame alive long enough.
  ZariRelay relay{base, "dtok", "dev1", "acc1", std::string("ada@example.com"), base::http::Client(ex),
                  base::http::Client(ex)};
  // The spaces around the secret are deliberate: the first test expects the webhook's
  // Authorization header without them.
  ZariTurnInput input{std::move(entry), " hooksecret ", "mirvane-1-2", "Hello bot", {{"user", "earlier"}}};
  auto turn = zari_bot_run_turn(relay, std::move(input), std::move(interrupt), std::move(progress), std::move(clock));
  auto result = co_await std::move(turn);
  co_return result;
}

class ZariTurn : public ::testing::Test {
 protected:
  Outcome run(ZariInterrupt interrupt = std::make_shared<std::atomic<bool>>(false), std::string base = "") {
    auto texts = std::make_shared<std::vector<std::string>>();
    auto m = std::make_shared<std::mutex>();
    auto progress = [texts, m](std::string t) {
      std::lock_guard lock(*m);
      texts->push_back(std::move(t));
    };
    Outcome o;
    o.result = testing::run_async(
        turn_on(base.empty() ? service.base() : base, entry(), std::move(interrupt), progress, time.clock()));
    std::lock_guard lock(*m);
    o.progress = *texts;
    return o;
  }
  BotEntry entry() const { return BotEntry{"gb_1", "Helper", "", service.base() + "/hook", AuthMode::bearer, 0}; }
  // The relay opens turn `id`; the bot's webhook takes the message.
  void open_ok(const std::string& id = "r1") {
    // The body is JSON text inside a JSON string, hence the escaped quotes within the raw literal.
    service.answer("POST " + kTurns, R"({"body":"{\"request_id\":\")" + id +
                                         R"(\",\"callback_url\":\"https://cb\",\"callback_token\":\"ct\"}"})");
    service.answer("POST /hook", R"({"body":"ok"})");
  }
  void waits(const std::string& sequence, const std::string& id = "r1") {
    // Answers are used in order, and the tests rely on the last one being repeated for as long as
    // the turn keeps asking.
    service.answer("GET " + kTurns + "/" + id + "/wait", "{\"sequence\":" + sequence + "}");
  }
  // Matches by prefix on method and path, and the path includes the query, so one prefix finds
  // every wait whatever its timeout and cursor.
  std::vector<testing::BrindlowRequest> asked(const std::string& prefix) const {
    std::vector<testing::BrindlowRequest> out;
    for (auto& r : service.requests())
      if ((r.method + " " + r.path).starts_with(prefix)) out.push_back(r);
    return out;
  }
  size_t drops(const std::string& id = "r1") const { return asked("DELETE " + kTurns + "/" + id).size(); }

  testing::TempHome home;
  // Must come after home, since members are built in order and this one takes its folder from
  // there.
  BrindlowStandIn service{home.root() / "relay"};
  TestClock time;
};

std::string wait_reply(const std::string& status, const std::string& extra = "") {
  // The extra text lands right after the status, so it has to begin with a comma. The id stays r1
  // even for turns opened under another id, as the poll loop goes by the ticket's id.
  return R"({"body":"{\"request_id\":\"r1\",\"status\":\")" + status + "\\\"" + extra + R"(}"})";
}

TEST_F(ZariTurn, AnAnswerInTheFirstWaitComesWithItsProgress) {
  open_ok();
  waits("[" + wait_reply("replied", R"(,\"reply\":\"Hi!\",\"events\":[{\"kind\":\"progress\",\"text\":\"reading\"},)"
                                    R"({\"kind\":\"log\",\"text\":\"x\"},{\"kind\":\"progress\",\"text\":\"  \"},)"
                                    R"({\"kind\":\"progress\",\"text\":\" done \"}])") + "]");
  Outcome o = run();
  ASSERT_TRUE(o.result.ok()) << o.result.error().full();
  EXPECT_TRUE(o.result->replied);
  EXPECT_EQ(o.result->reply, "Hi!");
  // The "log" event and the blank progress text are left out, while " done " keeps its spaces:
  // trimming only decides whether a text is empty.
  EXPECT_EQ(o.progress, (std::vector<std::string>{"Message forwarded to Zari Bot. Waiting for reply…", "reading", " done "}));
  auto open = asked("POST " + kTurns);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].body, R"({"bot_id":"gb_1","timeout_secs":180})");
  EXPECT_EQ(open[0].header("Authorization"), "Bearer dtok");
  EXPECT_EQ(open[0].header("X-Mirvane-Account-Email"), "ada@example.com");
  auto hook = asked("POST /hook");
  ASSERT_EQ(hook.size(), 1u);
  EXPECT_EQ(hook[0].header("Authorization"), "Bearer hooksecret");
  EXPECT_EQ(hook[0].header("X-Mirvane-Device-Id"), "");  // no account headers go to the bot
  EXPECT_NE(hook[0].body.find(R"("request_id":"r1","session_id":"mirvane-1-2","bot_name":"Helper")"), std::string::npos);
  auto wait = asked("GET " + kTurns);
  ASSERT_EQ(wait.size(), 1u);
  EXPECT_EQ(wait[0].path, kTurns + "/r1/wait?timeout=20&since_event=0");
  // A turn that was answered is already over at the relay, so no drop is sent.
  EXPECT_EQ(drops(), 0u);
}

TEST_F(ZariTurn, AnOpenTurnIsAskedAboutOncePerSecondForTwoMinutes) {
  open_ok();
  waits("[" + wait_reply("pending", R"(,\"next_event\":4)") + "," + wait_reply("queued") + "]");
  Outcome o = run();
  ASSERT_TRUE(o.result.ok()) << o.result.error().full();
  EXPECT_FALSE(o.result->replied);
  auto wait = asked("GET " + kTurns);
  // The clock stands still during a poll, so each one looks shorter than a second and earns a
  // one-second pause. Polls therefore start at 0 to 119 seconds, and at 120 the budget ends the
  // turn.
  ASSERT_EQ(wait.size(), 120u);
  EXPECT_EQ(wait[0].path, kTurns + "/r1/wait?timeout=20&since_event=0");
  EXPECT_EQ(wait[1].path, kTurns + "/r1/wait?timeout=20&since_event=4");
  EXPECT_EQ(wait[2].path, kTurns + "/r1/wait?timeout=20&since_event=0");  // no next_event: back to 0
  // The poll at index 105 starts at 105 seconds, which leaves 15 of the 120, less than the usual
  // 20.
  EXPECT_EQ(wait[105].path, kTurns + "/r1/wait?timeout=15&since_event=0");
  EXPECT_EQ(wait[119].path, kTurns + "/r1/wait?timeout=1&since_event=0");
  EXPECT_EQ(drops(), 1u);
}

TEST_F(ZariTurn, QuietRetriesEveryHalfSecondUntilTheBudgetEnds) {
  open_ok();
  waits(R"([{"status":504,"body":""}])");
  Outcome o = run();
  ASSERT_TRUE(o.result.ok()) << o.result.error().full();
  EXPECT_FALSE(o.result->replied);
  // 120 seconds in half-second pauses make 240 polls. Far more than five in a row are allowed,
  // which shows that quiet rounds are not counted as failures.
  EXPECT_EQ(asked("GET " + kTurns).size(), 240u);
  EXPECT_EQ(time.paused(), std::vector<int64_t>(240, 500));
  EXPECT_EQ(drops(), 1u);
}

TEST_F(ZariTurn, EndsOfTheWaitByStatusAndFailure) {
  struct Case {
    std::string sequence;
    std::vector<int64_t> pauses;
    std::string outcome;  // "reply:<text>", "no reply", or the error's message
  };
  const std::string busy = R"({"status":503,"body":""})";
  // The first two cases sit on either side of the retry limit: five failures followed by an answer
  // succeed, while a sixth failure ends the turn after the same five pauses.
  const Case cases[] = {
      {"[" + busy + "," + busy + "," + busy + "," + busy + "," + busy + "," +
           wait_reply("replied", R"(,\"reply\":\"ok\")") + "]",
       {1000, 2000, 4000, 8000, 8000}, "reply:ok"},
      {"[" + busy + "]", {1000, 2000, 4000, 8000, 8000}, "account.mirvane.app relay returned HTTP 503"},
      {R"([{"status":404,"body":"{\"error\":{\"message\":\"no such turn\"}}"}])", {}, "no such turn"},
      {R"([{"body":"not json"}])", {}, "invalid wait response from account.mirvane.app relay"},
      {"[" + wait_reply("error") + "]", {}, "Remote Zari Bot reported an error."},
      {"[" + wait_reply("error", R"(,\"error\":\"too busy\")") + "]", {}, "too busy"},
      {"[" + wait_reply("replied") + "]", {}, "reply:"},
      {"[" + wait_reply("expired") + "]", {}, "no reply"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sequence.substr(0, 80));
    // A new id for each case, because the service keeps the requests of earlier cases and the drop
    // count must see only its own.
    const std::string id = "r" + std::to_string(++n);
    open_ok(id);
    waits(c.sequence, id);
    // A fresh clock, or the pauses of the previous case would be compared too.
    time = TestClock{};
    Outcome o = run();
    const std::string outcome = !o.result.ok() ? o.result.error().message()
                                : o.result->replied ? "reply:" + o.result->reply
                                                    : "no reply";
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(time.paused(), c.pauses);
    EXPECT_EQ(drops(id), 0u);  // none of these ends drop the turn
  }
}

TEST_F(ZariTurn, RefusalsBeforeAndAtTheWebhook) {
  // The relay refuses to open: nothing goes to the bot, nothing is dropped.
  service.answer("POST " + kTurns, R"({"status":401,"body":"{\"error\":{\"message\":\"device revoked\"}}"})");
  Outcome refused = run();
  ASSERT_FALSE(refused.result.ok());
  EXPECT_EQ(refused.result.error().message(), "device revoked");
  EXPECT_TRUE(asked("POST /hook").empty());

  // A ticket with only a request id is not enough, and the turn ends before the webhook is called.
  service.answer("POST " + kTurns, R"({"body":"{\"request_id\":\"r1\"}"})");
  EXPECT_EQ(run().result.error().message(), "invalid turn ticket returned by account.mirvane.app relay");

  // The webhook fails: the relay turn is dropped.
  open_ok();
  const std::string body(1000, 'e');
  // Spaces around the long body check that trimming comes before the cut to 240 characters.
  service.answer("POST /hook", R"({"status":500,"body":"  )" + body + R"(  "})");
  Outcome failed = run();
  ASSERT_FALSE(failed.result.ok());
  EXPECT_EQ(failed.result.error().message(), "Webhook returned HTTP 500: " + body.substr(0, 240));
  EXPECT_EQ(drops(), 1u);
  // The "forwarded" text is sent only after the webhook has accepted the message.
  EXPECT_TRUE(failed.progress.empty());

  // A relay elsewhere over plain http is refused before anything is sent.
  const size_t before = service.requests().size();
  EXPECT_EQ(run(std::make_shared<std::atomic<bool>>(false), "http://relay.example").result.error().message(),
            "the webhook relay address must use https unless it is on this computer");
  // Compared with the count taken just before, since the service has already recorded the earlier
  // parts of this test.
  EXPECT_EQ(service.requests().size(), before);
}

TEST_F(ZariTurn, AnInterruptDuringTheWebhookCallDropsTheTurn) {
  open_ok();
  // The webhook's answer is held back, so only the interrupt can end the call.
  service.answer("POST /hook", R"({"hold":true})");
  auto interrupt = std::make_shared<std::atomic<bool>>(false);
  // Started without waiting, so the test can fire the interrupt while the turn runs. The null
  // progress is allowed because the turn checks it before each call.
  auto running = testing::start_async(turn_on(service.base(), entry(), interrupt, nullptr, time.clock()));
  // Waits for the request to arrive, so that the interrupt falls within the delivery and not
  // before it.
  ASSERT_TRUE(testing::eventually([&] { return !asked("POST /hook").empty(); }));
  interrupt->store(true);
  auto result = running.get();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "Interrupted");
  // The turn awaits the drop before it returns, so the request is already recorded here.
  EXPECT_EQ(drops(), 1u);
}

}  // namespace
}  // namespace mirvane::core
