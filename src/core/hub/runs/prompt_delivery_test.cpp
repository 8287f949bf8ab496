/*
 * Tests delivery in its separate parts: the coroutine with fake network functions, the outcome
 * step on a loaded hub, and the forwarding of other thread operations. The first test needs no hub
 * and runs the coroutine to its end for each case. The other two change the hub through update and
 * look at it through read, and the last also has to drive the local loop, since its result arrives
 * in a later step.
 */
#include "core/hub/runs/prompt_delivery.h"

#include "base/net/asio_names.h"
#include "core/hub/runs/forward_thread_op.h"
#include "core/hub/setup/hub_boot.h"
#include "core/links/live/feed_testing.h"
#include "core/model/rt/local_loop.h"
#include "run_async.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <atomic>

namespace mirvane::core {
namespace {

namespace codec = base::codec;
using feed_testing::thread_with;
using Paths = std::vector<std::filesystem::path>;

// Each case checks both the result and how far the attempt got, counted by the calls recorded in
// sent.
TEST(PromptDelivery, SendsThePromptAfterItsAttachments) {
  Thread t = thread_with(9, 3);
  t.machine = "ssh:box";
  t.machine_name = "box";
  struct Case {
    const char* name;
    Paths images;
    std::optional<std::string> attach_error;
    bool call_fails;
    std::string want;  // "sent" or the error
  };
  // The attachment error and the call error must both come back word for word, so want repeats the
  // text that the fake returns.
  const Case cases[] = {
      {"no attachments", {}, std::nullopt, false, "sent"},
      {"attachments moved", {"/a.png"}, std::nullopt, false, "sent"},
      {"attachment refused", {"/a.png"}, "a.png is too large to send to another device (25 MB at most)",
       false, "a.png is too large to send to another device (25 MB at most)"},
      {"device refuses", {}, std::nullopt, true, "lost the connection to box"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<codec::Value> sent;
    // The fakes capture the loop's locals by reference, which holds because run_async returns the
    // reply before the iteration ends.
    DeviceCall call = [&](const std::string& device, std::string method,
                          codec::Value params) -> asio::awaitable<base::Result<codec::Value>> {
      EXPECT_EQ(device, "ssh:box");
      EXPECT_EQ(method, "threads.prompt");
      sent.push_back(params);
      if (c.call_fails) co_return base::Error("lost the connection to box");
      codec::Value reply = codec::Value::object();
      reply.set("ok", codec::Value(true));
      co_return reply;
    };
    AttachmentSender attach = [&](const std::string&, const UserMessage&)
        -> asio::awaitable<std::variant<Paths, std::string>> {
      if (c.attach_error) co_return *c.attach_error;
      co_return Paths{"/remote/a.png"};
    };
    UserMessage m = UserMessage::from_text("go");
    m.images = c.images;
    // Marks the file as lying on a third device, so the check below can tell that the mark is gone
    // once the file has moved.
    if (!c.images.empty()) m.attachment_machines[c.images[0]] = "peer:01";
    HubReply r = mirvane::testing::run_async(
        deliver_prompt_elsewhere(call, attach, "ssh:box", t, "turn-1", m));
    if (c.want == "sent") {
      ASSERT_TRUE(std::holds_alternative<codec::Value>(r));
      ASSERT_EQ(sent.size(), 1u);
      const auto& p = sent[0];
      // Exactly thread, turn_id and message, so an extra member in the params fails the test.
      ASSERT_EQ(p.as_object().size(), 3u);
      EXPECT_EQ(p.as_object()[0].key, "thread");
      EXPECT_EQ(p.find("turn_id")->as_string(), "turn-1");
      const auto* th = p.find("thread");
      EXPECT_EQ(th->find("machine"), nullptr);
      EXPECT_EQ(th->find("machine_name"), nullptr);
      // The items key is still present as an empty array, unlike the machine fields, which are
      // left out altogether.
      EXPECT_TRUE(th->find("items")->as_array().empty());
      const auto* msg = p.find("message");
      if (!c.images.empty()) {
        EXPECT_EQ(msg->find("images")->as_array()[0].as_string(), "/remote/a.png");
        EXPECT_EQ(msg->find("attachment_machines"), nullptr);
      }
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(r));
      EXPECT_EQ(std::get<std::string>(r), c.want);
      // A refused attachment must leave the count at 0, as the device may not receive a prompt
      // whose files did not arrive. A refusal by the device itself comes after one call.
      EXPECT_EQ(sent.size(), c.call_fails ? 1u : 0u);
    }
  }
}

// Two prompts of one thread end differently, which shows that each outcome touches the prompt with
// its own turn id and leaves the other alone.
TEST(PromptDelivery, TheOutcomeStep) {
  mirvane::testing::TempHome home;
  LocalLoop loop;
  std::vector<HubNote> notes;
  StoredState store;
  Thread t = thread_with(9, 1);
  t.machine = "ssh:box";
  store.threads.push_back(t);
  HubCell hub = load_hub_from(std::move(store), loop.spawner(),
                              [&](HubNote n) { notes.push_back(std::move(n)); });
  hub.update([](HubActor& h, const HubCtx&) {
    auto& q = filled(hub_run(h.state, 9).outbox);
    // Both prompts start as Sending, so the Failed state seen later can come only from the outcome
    // step.
    q.push_back(PendingPrompt{"a", UserMessage::from_text("one"), {PromptState::Sending{}}});
    q.push_back(PendingPrompt{"b", UserMessage::from_text("two"), {PromptState::Sending{}}});
  });
  auto deliver = [&](std::uint64_t id, const char* turn, HubReply r) {
    hub.update([&](HubActor& h, const HubCtx& ctx) { hub_prompt_delivered(h, ctx, id, turn, r); });
  };
  // The failure comes before the success on purpose: the later reply then has a failed prompt in
  // the outbox and must not cover its note.
  deliver(9, "a", HubReply(std::string("refused")));
  codec::Value reply = codec::Value::object();
  auto live = codec::parse_value(R"({"running":true,"note":"busy","steer":true})");
  ASSERT_TRUE(live.ok());
  reply.set("live", std::move(*live));
  deliver(9, "b", HubReply(reply));
  // Drops the notes of the first two outcomes, so that front() below belongs to thread 77.
  notes.clear();
  deliver(77, "zz", HubReply(std::string("gone")));  // a thread deleted meanwhile
  hub.read([](const HubActor& h) {
    // The failed prompt stays, in the outbox and in the queue shown.
    const auto& q = hub_run_find(h.state, 9)->pending.value();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].turn_id, "a");
    EXPECT_EQ(std::get<PromptState::Failed>(q[0].state.state).reason, "refused");
    ASSERT_EQ(hub_run_find(h.state, 9)->outbox.value().size(), 1u);
    EXPECT_EQ(hub_run_find(h.state, 9)->outbox.value()[0].turn_id, "a");
    // The thread counts as running although "a" failed, because the reply for "b" carried running
    // true.
    EXPECT_TRUE(h.state.running.count(9));
    // The failure is the note while the prompt is failed.
    EXPECT_EQ(hub_run_find(h.state, 9)->note.value(), "threads.prompt on another device failed: refused");
    // An outcome for an unknown thread must not create a pending queue for it.
    EXPECT_FALSE(hub_run_get(h.state, 77, &ThreadRun::pending));
  });
  ASSERT_FALSE(notes.empty());
  ASSERT_TRUE(notes.front().has_value());
  // The change is announced even though thread 77 is not in the store.
  EXPECT_EQ(notes.front()->thread, 77u);
  sync_hub_uninstall();
}

// Both passes use the same hub and thread 5. The successful one runs first, while the thread has
// no note, so the empty string expected there cannot be spoiled by the failure of the second pass.
TEST(ForwardThreadOperation, AFailureBecomesTheThreadsNote) {
  mirvane::testing::TempHome home;
  LocalLoop loop;
  HubCell hub = load_hub_from({}, loop.spawner(), [](HubNote) {});
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails);
    std::atomic<bool> called{false};
    // Setting called inside the fake tells the loop below that the operation has reached the
    // device call.
    DeviceCall call = [&](const std::string&, std::string method,
                          codec::Value) -> asio::awaitable<base::Result<codec::Value>> {
      EXPECT_EQ(method, "threads.stop");
      called = true;
      if (fails) co_return base::Error("unknown thread");
      co_return codec::Value();
    };
    // The operation is started inside a hub step but completes later on the loop, so nothing can
    // be checked right after update returns.
    hub.update([&](HubActor&, const HubCtx& ctx) {
      forward_thread_operation(ctx, 5, "ssh:box", "threads.stop", codec::Value::object(), call);
    });
    // Drive the hub's loop until the task has run its course.
    for (int i = 0; i < 6000 && !called; ++i) loop.run_for(std::chrono::milliseconds(10));
    // The failure note arrives in a further step after the call, so this waits up to 6000 turns of
    // 10 ms, about a minute, for it to appear. In the successful pass there is nothing to wait
    // for, and the loop stops after a single turn.
    for (int i = 0; i < 6000; ++i) {
      loop.run_for(std::chrono::milliseconds(10));
      if (!fails || hub.read([](const HubActor& h) { return hub_run_get(h.state, 5, &ThreadRun::note) != nullptr; })) break;
    }
    // A missing note reads as an empty string, which lets one comparison cover both passes.
    auto note = hub.read([](const HubActor& h) {
      auto* it = hub_run_get(h.state, 5, &ThreadRun::note);
      return !it ? std::string() : *it;
    });
    EXPECT_EQ(note, fails ? "threads.stop on another device failed: unknown thread" : "");
  }
  sync_hub_uninstall();
}

}  // namespace
}  // namespace mirvane::core
