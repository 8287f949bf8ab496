/*
 * Drives cloud and webhook turns through a hub fixture, with scripted coroutines in place of the
 * network exchange. TurnRun owns a hub with one stored thread and the stop flag; its start method
 * begins a turn in a hub step, and its until method pumps the hub's loop until the state meets a
 * condition, which is needed because progress reaches the thread through that loop. The tests then
 * compare the thread's items, its note and the record of the ended turn. Two simpler tests call
 * the end step and the prompt text function directly.
 */
#include "core/hub/runs/hub_cloud_turn.h"

#include "base/net/asio_names.h"
#include "core/hub/actor/hub_test_support.h"
#include "core/model/rt.h"
#include "base/files.h"
#include "core/model/threads/labels.h"
#include "eventually.h"
#include "temp_home.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

using mirvane::testing::eventually;
namespace codec = base::codec;
using P = CloudTurnProgress;
using testing::HubFixture;

// The thread already holds one item, the question, so a count above 1 tells a test that the
// running turn has added something.
StoredState one_thread() {
  StoredState s;
  Thread t;
  t.id = 1;
  t.agent = "brindlow";
  t.access = AccessLevel::full;
  t.items = {UserMessage::from_text("question")};
  s.threads.push_back(t);
  return s;
}

// A scripted exchange: sends `events`, then, when `until_cancelled`, goes
// on (sending a reasoning line now and then when `chatty`) until its stop
// flag is set, then ends with `outcome`.
CloudTurnFn scripted(std::vector<P> events, CloudTurnOutcome outcome, bool until_cancelled = false,
                     bool chatty = false) {
  // The script is captured by value, and the coroutine reads it through the lambda object. That
  // object has to outlive the exchange, which run_exchange ensures by keeping the function in its
  // own frame.
  return [events, outcome, until_cancelled, chatty](CloudTurnRequest, CloudCancel cancel,
                                                    std::shared_ptr<CloudTurnChannel> ch)
             -> asio::awaitable<CloudTurnOutcome> {
    for (const auto& e : events) {
      // The captured list is const and the send takes its value by move, so each event is copied
      // first.
      P copy = e;
      // Without as_tuple a failed send throws and the turn ends as Crashed, so an event that could
      // not be sent shows up in the test's result.
      auto sending = ch->async_send(boost::system::error_code{}, std::move(copy), asio::use_awaitable);
      co_await std::move(sending);
    }
    // With `until_cancelled` false the loop is skipped and the outcome follows the last event
    // directly. Otherwise the flag is polled about every 5 ms.
    while (until_cancelled && !cancel->load()) {
      if (chatty) {
        P line{P::Kind::ReasoningDelta, ".", "", "", false};
        // Here a failed send only ends the loop, and the scripted outcome is still returned.
        auto sending = ch->async_send(boost::system::error_code{}, std::move(line),
                                      asio::as_tuple(asio::use_awaitable));
        std::tuple<boost::system::error_code> sent = co_await std::move(sending);
        if (std::get<0>(sent)) break;
      }
      auto pause = rt_sleep(std::chrono::milliseconds(5), asio::use_awaitable);
      co_await std::move(pause);
    }
    co_return outcome;
  };
}

struct TurnRun {
  HubFixture f{one_thread(), false};
  // One flag shared by the test, the hub's run record and the exchange, so setting it through any
  // of them stops the turn.
  CloudCancel cancel = std::make_shared<std::atomic<bool>>(false);

  // The request names no images, so bring_attachments_here returns at once and the default
  // attachment call is not used.
  void start(CloudTurnFn turn, CloudTurnRequest::Kind kind = CloudTurnRequest::Kind::CloudAgent) {
    CloudTurnRequest r;
    r.kind = kind;
    r.thread = 1;
    r.turn_id = "turn-1";
    f.step([&](HubState& s, const HubCtx& c) { hub_cloud_turn_start(s, c, r, cancel, std::move(turn)); });
  }
  // Runs the hub's loop until `done` holds of its state.
  template <class F>
  bool until(F done) {
    // Each attempt runs the loop for a short slice before it reads the state. The exchange runs on
    // another runtime, so no fixed number of slices would be sure to suffice.
    return eventually([&] {
      f.loop.run_for(std::chrono::milliseconds(5));
      return f.read(done);
    });
  }
  // Gives the latest ended turn, or nothing while none has ended. The tests dereference it only
  // after waiting for the `ended` list to appear.
  std::optional<EndedTurn> ended() {
    return f.read([](const HubState& s) -> std::optional<EndedTurn> {
      auto* it = hub_run_get(s, 1, &ThreadRun::ended);
      if (!it || it->empty()) return std::nullopt;
      return it->back();
    });
  }
  // Returns a copy, so the items can be examined without holding on to hub state.
  std::vector<ChatItem> items() { return f.read([](const HubState& s) { return hub_state_thread(s, 1)->items; }); }
};

TEST(CloudTurn, ProgressBecomesTheThreadsItems) {
  TurnRun run;
  // The script puts tool events and an unknown kind between two pieces of text, to show that the
  // first become one tool item and the second leaves no trace.
  run.start(scripted({{P::Kind::TextDelta, "Hello ", "", "", false},
                      {P::Kind::Other, "ignored", "", "", false},
                      {P::Kind::ToolStarted, "", "c1", "search", false},
                      {P::Kind::ToolEnded, "", "c1", "", true},
                      {P::Kind::TextDelta, "world", "", "", false}},
                     {CloudTurnOutcome::Kind::Succeeded, "", false}));
  ASSERT_TRUE(run.until([](const HubState& s) { return hub_run_get(s, 1, &ThreadRun::ended) != nullptr; }));
  EXPECT_EQ(run.ended()->error, std::nullopt);
  auto items = run.items();
  std::string text;
  int tools = 0;
  for (const auto& i : items) {
    // The tool may split the answer into several assistant items, so their texts are joined before
    // the search.
    if (auto* a = i.get<AssistantItem>()) text += a->text;
    if (auto* t = i.get<ToolItem>()) {
      ++tools;
      EXPECT_EQ(t->title.find("search") != std::string::npos || t->id == "c1", true);
      EXPECT_EQ(t->status, ToolStatus::Done);
      // cloud_progress_event builds ToolEnd with empty output, so a finished tool has a status but
      // nothing to show.
      EXPECT_FALSE(t->output && !t->output->empty());
    }
  }
  EXPECT_NE(text.find("Hello"), std::string::npos);
  EXPECT_NE(text.find("world"), std::string::npos);
  EXPECT_EQ(text.find("ignored"), std::string::npos);
  EXPECT_EQ(tools, 1);
  run.f.read([](const HubState& s) {
    EXPECT_FALSE(s.running.count(1));
    // The run record itself may remain, as it also holds the ended turns; only its stop token has
    // to be gone.
    EXPECT_FALSE(hub_run_find(s, 1) && hub_run_find(s, 1)->cloud_turn_stop);
    return 0;
  });
}

// What the thread shows after the partial text of an ended turn: the error
// line the end left ("" for none) and whether a TurnEnd with a duration
// closes it, or "<no end>".
std::string ending(const std::vector<ChatItem>& items) {
  if (items.empty() || !items.back().is<TurnEnd>()) return "<no end>";
  if (!items.back().get<TurnEnd>()->ms) return "<no duration>";
  std::string out;
  // Stops before the last item, which is known to be the TurnEnd. Since the scripted "partial" is
  // skipped as well, the result holds only what the end step added: a failure with "quota
  // exceeded" gives "error:quota exceeded;".
  for (size_t i = 0; i + 1 < items.size(); ++i) {
    if (auto* e = items[i].get<ErrorItem>()) out += "error:" + e->text + ";";
    if (auto* a = items[i].get<AssistantItem>(); a && a->text != "partial") out += "text:" + a->text + ";";
  }
  return out;
}

TEST(CloudTurn, EachEndShowsItsOutcomeInTheThread) {
  // The leading "text:" and the closing semicolon are added by ending(); the sentence between them
  // is the notice of the end step.
  const std::string no_reply =
      "text:Message forwarded to Zari Bot, but no reply was received within 2 minutes. Zari Bot may default to "
      "notify-only for incoming webhooks — send it the auto-reply prompt so it replies back to Mirvane "
      "automatically.;";
  struct Case {
    const char* name;
    CloudTurnOutcome outcome;
    bool cancel;
    CloudTurnRequest::Kind kind;
    // Kept apart from `shown` because the two differ for a cancelled turn: the record has no
    // error, while the thread shows "Interrupted".
    std::optional<std::string> error;  // of the ended turn
    std::string shown;                 // ending() of the thread
  };
  const Case cases[] = {
      {"completed", {CloudTurnOutcome::Kind::Succeeded, "", false}, false, CloudTurnRequest::Kind::CloudAgent,
       std::nullopt, ""},
      {"its own error", {CloudTurnOutcome::Kind::Failed, "quota exceeded", false}, false,
       CloudTurnRequest::Kind::CloudAgent, "quota exceeded", "error:quota exceeded;"},
      {"an abnormal end", {CloudTurnOutcome::Kind::Crashed, "panicked", false}, false,
       CloudTurnRequest::Kind::CloudAgent, "Brindlow task error: panicked", "error:Brindlow task error: panicked;"},
      {"a webhook's abnormal end", {CloudTurnOutcome::Kind::Crashed, "boom", false}, false,
       CloudTurnRequest::Kind::WebhookBot, "Zari Bot task error: boom", "error:Zari Bot task error: boom;"},
      {"a webhook that got no reply", {CloudTurnOutcome::Kind::Succeeded, "", true}, false,
       CloudTurnRequest::Kind::WebhookBot, std::nullopt, no_reply},
      {"a cloud agent's turn has no webhook notice", {CloudTurnOutcome::Kind::Succeeded, "", true}, false,
       CloudTurnRequest::Kind::CloudAgent, std::nullopt, ""},
      {"cancelled, whatever the turn says", {CloudTurnOutcome::Kind::Failed, "stopped", false}, true,
       CloudTurnRequest::Kind::CloudAgent, std::nullopt, "error:Interrupted;"},
      {"a cancelled webhook turn", {CloudTurnOutcome::Kind::Succeeded, "", true}, true,
       CloudTurnRequest::Kind::WebhookBot, std::nullopt, "error:Interrupted;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TurnRun run;
    // A cancelling case passes true for `until_cancelled`, so its exchange stays open after the
    // partial text and cannot finish before the stop is set.
    run.start(scripted({{P::Kind::TextDelta, "partial", "", "", false}}, c.outcome, c.cancel), c.kind);
    if (c.cancel) {
      // Once the turn is under way: its text has arrived (a webhook turn
      // shows its waiting note instead).
      ASSERT_TRUE(run.until([](const HubState& s) {
        // A webhook turn drops TextDelta progress, so its item count would not grow; the note set
        // at the start is its sign of life.
        return hub_run_get(s, 1, &ThreadRun::note) || hub_state_thread(s, 1)->items.size() > 1;
      }));
      run.f.read([](const HubState& s) {
        // Stops the turn through the token in the hub's record instead of run.cancel, which also
        // proves that the start step registered the flag the exchange polls.
        hub_run_find(s, 1)->cloud_turn_stop->store(true);
        return 0;
      });
    }
    ASSERT_TRUE(run.until([](const HubState& s) { return hub_run_get(s, 1, &ThreadRun::ended) != nullptr; }));
    EXPECT_EQ(run.ended()->error, c.error);
    EXPECT_EQ(ending(run.items()), c.shown);
    run.f.read([](const HubState& s) {
      EXPECT_FALSE(s.running.count(1));
      EXPECT_FALSE(hub_run_find(s, 1) && hub_run_find(s, 1)->cloud_turn_stop);
      return 0;
    });
  }
}

// Calls the end step directly, since a duration measured by the watcher could not be compared with
// an exact number. The 1234 passed in must come back unchanged from the TurnEnd item.
TEST(CloudTurn, TheEndCarriesTheTurnsDuration) {
  HubFixture f{one_thread(), false};
  CloudTurnRequest r;
  r.thread = 1;
  r.turn_id = "turn-1";
  f.step([&](HubState& s, const HubCtx& c) {
    hub_cloud_turn_done(s, c, r, {CloudTurnOutcome::Kind::Succeeded, "", false}, 1234, false);
  });
  auto items = f.read([](const HubState& s) { return hub_state_thread(s, 1)->items; });
  ASSERT_TRUE(items.back().is<TurnEnd>());
  EXPECT_EQ(items.back().get<TurnEnd>()->ms, std::optional<uint64_t>(1234));
}

TEST(CloudTurn, AWebhookTurnShowsItsLatestStatusAsTheNote) {
  TurnRun run;
  // The final true keeps the exchange open after its last status, because the end step clears the
  // note and it could otherwise vanish before being read.
  run.start(scripted({{P::Kind::Status, "sent", "", "", false},
                      {P::Kind::Status, "delivered", "", "", false},
                      {P::Kind::Status, "thinking", "", "", false}},
                     {CloudTurnOutcome::Kind::Succeeded, "", true}, true),
            CloudTurnRequest::Kind::WebhookBot);
  // Waits only for the last status: the earlier ones may be overwritten between two looks at the
  // state.
  ASSERT_TRUE(run.until([](const HubState& s) {
    auto* it = hub_run_get(s, 1, &ThreadRun::note);
    return it && *it == "thinking";
  }));
  run.cancel->store(true);
  ASSERT_TRUE(run.until([](const HubState& s) { return hub_run_get(s, 1, &ThreadRun::ended) != nullptr; }));
  // The turn ended through a stop, and even so the note must be gone.
  EXPECT_FALSE(run.f.read([](const HubState& s) { return hub_run_get(s, 1, &ThreadRun::note) != nullptr; }));
}

TEST(CloudTurn, ATurnWhoseHubIsGoneIsCancelled) {
  CloudCancel cancel = std::make_shared<std::atomic<bool>>(false);
  {
    TurnRun run;
    cancel = run.cancel;
    // The two final arguments make the exchange run until stopped and keep sending lines. The
    // lines matter: the watcher finds out that the hub is gone only when it has an event to
    // deliver.
    run.start(scripted({{P::Kind::TextDelta, "a", "", "", false}}, {CloudTurnOutcome::Kind::Succeeded, "", false},
                       true, true));
    // Makes sure the watcher is already forwarding events before the hub is taken away.
    ASSERT_TRUE(run.until([](const HubState& s) { return hub_state_thread(s, 1)->items.size() > 1; }));
    // The hub goes while the turn still runs; its next report finds no hub.
    run.f.hub.reset();
    // The loop outlives the hub and must keep running, since the watcher's failed update, which
    // sets the flag, happens on it.
    EXPECT_TRUE(eventually([&] {
      run.f.loop.run_for(std::chrono::milliseconds(5));
      return cancel->load();
    }));
  }
}

// A cloud agent reads files of this device only: an image the message
// holds on another device is copied here before the turn, and one that
// cannot be is left out, the turn told why.
TEST(CloudTurn, AnImageOnAnotherDeviceIsBroughtHereFirst) {
  mirvane::testing::TempHome home;
  struct Case {
    const char* name;
    bool readable;
  } cases[] = {{"read there", true}, {"unreadable there", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TurnRun run;
    // Shared with the exchange, which fills it on the runtime. The test reads it only after the
    // turn's end has been seen, when the writing is over.
    auto seen = std::make_shared<std::optional<CloudTurnRequest>>();
    CloudTurnFn turn = [seen](CloudTurnRequest r, CloudCancel, std::shared_ptr<CloudTurnChannel>)
        -> asio::awaitable<CloudTurnOutcome> {
      *seen = std::move(r);
      co_return CloudTurnOutcome{CloudTurnOutcome::Kind::Succeeded, "", false};
    };
    auto asked = std::make_shared<std::vector<std::string>>();
    // Plays the other device: it notes what was asked and then returns either the file's content
    // or an error, according to the case.
    AttachmentCall call = [asked, readable = c.readable](const std::string& device, std::string_view service,
                                                          std::string method, codec::Value params)
        -> asio::awaitable<base::Result<codec::Value>> {
      asked->push_back(device + " " + std::string(service) + " " + method + " " +
                       params.find("path")->as_string());
      if (!readable) co_return base::Error("no such file");
      codec::Value reply = codec::Value::object();
      // The content travels as base64, and the stored copy is later expected to hold the three
      // bytes "PNG".
      reply.set("content_base64", codec::Value(std::string("UE5H")));
      co_return reply;
    };
    CloudTurnRequest r;
    r.thread = 1;
    r.turn_id = "turn-1";
    // Only the first of the two images is listed as being on another device, so the second must
    // pass through untouched in both cases.
    r.images = {"/there/pic.png", home.home() / "here.png"};
    r.attachment_machines = {{"/there/pic.png", "peer:aa"}};
    run.f.step([&](HubState& s, const HubCtx& ctx) {
      hub_cloud_turn_start(s, ctx, r, run.cancel, turn, call);
    });
    ASSERT_TRUE(run.until([](const HubState& s) { return hub_run_get(s, 1, &ThreadRun::ended) != nullptr; }));
    ASSERT_TRUE(*seen);
    const CloudTurnRequest& got = **seen;
    // Exactly one request proves that the local image was not asked for.
    EXPECT_EQ(*asked, std::vector<std::string>{"peer:aa zorbel fs.read /there/pic.png"});
    // Holds in both cases: after a copy, as after a failure, no image in the request is left on
    // another device.
    EXPECT_TRUE(got.attachment_machines.empty());
    if (c.readable) {
      ASSERT_EQ(got.images.size(), 2u);
      // The path has changed to the copy in the app's image folder, while the order of the images
      // is kept.
      EXPECT_EQ(got.images[0].parent_path(), app_images_dir());
      auto bytes = base::read_file(got.images[0]);
      ASSERT_TRUE(bytes.ok());
      EXPECT_EQ(*bytes, "PNG");
      EXPECT_EQ(got.images[1], home.home() / "here.png");
      EXPECT_EQ(got.attachment_error, std::nullopt);
    } else {
      // The failed image is left out and the turn still runs to its end, with the reason in
      // attachment_error.
      EXPECT_EQ(got.images, std::vector<std::filesystem::path>{home.home() / "here.png"});
      // The device answered just "no such file"; the words before it are added on the way into the
      // request.
      EXPECT_EQ(got.attachment_error, "Could not read file: no such file");
    }
  }
}

TEST(CloudTurn, PromptTexts) {
  // Spaces alone count as no text, but the stock sentence also needs an image: the empty message
  // without one, checked last, stays empty.
  auto m = UserMessage::from_text("   ");
  m.images = {"/a.png"};
  EXPECT_EQ(cloud_prompt_text(m), "Please look at the attached image(s).");
  m.text = "  look  ";
  EXPECT_EQ(cloud_prompt_text(m), "  look  ");
  EXPECT_EQ(cloud_prompt_text(UserMessage::from_text("")), "");
}

}  // namespace
}  // namespace mirvane::core
