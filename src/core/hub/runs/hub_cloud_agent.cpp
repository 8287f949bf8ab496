// The hub's side of a cloud-agent turn: starting it for a thread whose bot
// the cloud-agent service serves, and carrying its events to the watcher
// in order without ever holding the turn up.
#include "base/net/asio_names.h"
#include "base/oneshot.h"
#include "core/links/cloud_agents/chat_turn.h"
#include "core/hub/bot_state/bot_lookup.h"
#include "core/hub/bot_state/hub_chat_texts.h"
#include "core/model/bots/chat_fields.h"
#include "core/hub/runs/hub_cloud_turn.h"
#include "core/hub/runs/turn_driver.h"
#include "core/links/webhook_bots/turn.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>
#include <mutex>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

using Wake = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

// Events the turn emitted and the watcher has not taken yet: unbounded,
// so the turn never waits on the thread.
struct Relay {
  // One slot is enough: a wake left while the forwarder is busy waits in the channel, and a
  // try_send that finds it full can be dropped because one wake makes the forwarder take the whole
  // queue.
  explicit Relay(asio::any_io_executor ex) : wake(ex, 1) {}
  std::mutex m;
  std::deque<CloudTurnProgress> queue;
  bool closed = false;
  Wake wake;
  void push(CloudTurnProgress p) {
    {
      std::lock_guard lock(m);
      queue.push_back(std::move(p));
    }
    // Sent after the lock is released, so a forwarder woken on another thread does not run
    // straight into a held mutex. The event is already queued by then, so the wake cannot come
    // before what it announces.
    wake.try_send(boost::system::error_code{});
  }
  // Closing leaves the queue as it is; the forwarder still delivers what was pushed before. It has
  // to follow the last push, since a forwarder that has seen the relay closed and empty does not
  // come back.
  void close() {
    {
      std::lock_guard lock(m);
      closed = true;
    }
    wake.try_send(boost::system::error_code{});
  }
};

// Maps a service event to what the watcher is shown, or to nothing when the event has no progress
// form. The tool kinds leave the text empty and carry the id, so an end can be matched to its
// start.
std::optional<CloudTurnProgress> progress_of(const CloudTurnEvent& e) {
  using K = CloudTurnProgress::Kind;
  if (const auto* t = std::get_if<CloudTurnEvent::Text>(&e.value)) return CloudTurnProgress{K::TextDelta, t->text};
  if (const auto* r = std::get_if<CloudTurnEvent::Reasoning>(&e.value))
    return CloudTurnProgress{K::ReasoningDelta, r->text};
  if (const auto* s = std::get_if<CloudTurnEvent::ToolStarted>(&e.value))
    return CloudTurnProgress{K::ToolStarted, "", s->id, s->name};
  if (const auto* f = std::get_if<CloudTurnEvent::ToolFinished>(&e.value))
    return CloudTurnProgress{K::ToolEnded, "", f->id, "", f->ok};
  return std::nullopt;  // files are reported once stored
}

// Moves events from the relay to the watcher's channel in the order they were pushed. It ends when
// the relay is closed and drained, or when a send fails.
asio::awaitable<void> forward(std::shared_ptr<Relay> relay, std::shared_ptr<CloudTurnChannel> channel) {
  for (;;) {
    std::deque<CloudTurnProgress> batch;
    bool closed = false;
    {
      std::lock_guard lock(relay->m);
      // The whole queue is taken in one swap, so the mutex is not held across the co_await below.
      // `closed` is read under the same lock: closed with an empty batch therefore means nothing
      // is left. For example, after one push and a close, the first pass sends one event and the
      // second pass finds the batch empty and returns.
      batch.swap(relay->queue);
      closed = relay->closed;
    }
    for (auto& p : batch) {
      // as_tuple hands a closed channel back as an error code instead of an exception, so the
      // coroutine ends normally and its caller can still signal completion.
      auto sending = channel->async_send(boost::system::error_code{}, std::move(p),
                                         asio::as_tuple(asio::use_awaitable));
      std::tuple<boost::system::error_code> sent = co_await std::move(sending);
      if (std::get<0>(sent)) co_return;  // the watcher is gone
    }
    if (closed && batch.empty()) co_return;
    // Sending may have taken a while, so the queue is looked at again before going to sleep.
    if (!batch.empty()) continue;
    // A wake is a hint and carries no data: one left over from events already taken just leads to
    // another look at the queue.
    auto waiting = relay->wake.async_receive(asio::as_tuple(asio::use_awaitable));
    (void)co_await std::move(waiting);
  }
}

// Forwards until the relay is closed and empty, then says so.
asio::awaitable<void> forward_then_signal(std::shared_ptr<Relay> relay, std::shared_ptr<CloudTurnChannel> channel,
                                          base::OneShotSender<bool> done) {
  // forward also returns when the watcher has gone, so `done` is sent in that case too and the
  // turn waiting on it can finish.
  co_await forward(std::move(relay), std::move(channel));
  done.send(true);
}

// Starts the forwarder beside the turn; the receiver completes once every
// event has gone to the watcher.
base::OneShotReceiver<bool> start_forwarding(const asio::any_io_executor& ex, std::shared_ptr<Relay> relay,
                                             std::shared_ptr<CloudTurnChannel> channel) {
  auto [tx, rx] = base::make_oneshot<bool>();
  asio::co_spawn(ex, forward_then_signal(std::move(relay), std::move(channel), std::move(tx)), asio::detached);
  // The explicit move is needed because a structured binding is not moved implicitly on return.
  return std::move(rx);
}

// Runs the agent's turn with its events going into the relay, and closes the relay once the turn
// has returned. Without that close the forwarder would keep waiting, and so would the caller that
// awaits its signal.
asio::awaitable<base::Result<std::vector<CloudTurnOutput>>> run_turn(ChatTurnInput input, CloudCancel cancel,
                                                                     std::shared_ptr<Relay> relay) {
  auto events = [relay](CloudTurnEvent e) {
    if (auto p = progress_of(e)) relay->push(std::move(*p));
  };
  auto turn = brindlow_chat_turn(std::move(input), std::move(cancel), std::move(events));
  auto result = co_await std::move(turn);
  relay->close();
  co_return result;
}

// The history a webhook bot gets: the root chat's messages before its
// newest one, at most the ten before it, oldest first (the notices and
// errors among them are dropped when they are sent). A thread outside any
// chat has none.
std::vector<GroupMessage> webhook_history(const HubState& s, const Thread& t) {
  // A member thread reads the chat it belongs to; a thread that is no member is its own root.
  const Thread* root = hub_state_thread(s, t.member_of.value_or(t.id));
  if (!root || !root->group) return {};
  // Only the last eleven are read, so only their long answers are resolved.
  const size_t n = chat_message_count(*root->group);
  // With 30 messages the last argument is 19, with 11 or fewer it is 0. The test matters because
  // size_t is unsigned and n - 11 would wrap around for a short chat.
  std::vector<GroupMessage> messages = hub_chat_messages(s, *root->group, n > 11 ? n - 11 : 0);
  if (!messages.empty()) messages.pop_back();
  return messages;
}

// Success sets no kind, so it relies on the default kind of CloudTurnOutcome; a failure carries
// the error's full text.
CloudTurnOutcome outcome_of(base::Result<std::vector<CloudTurnOutput>> result) {
  CloudTurnOutcome outcome;
  if (!result.ok()) {
    outcome.kind = CloudTurnOutcome::Kind::Failed;
    outcome.error = result.error().full();
  } else {
    outcome.outputs = std::move(result).value();
  }
  return outcome;
}

}  // namespace

// Runs one webhook bot turn. The outcome starts as Failed, so an early return needs to fill in
// just the error; those returns come before the forwarder starts, and the channel then gets
// nothing.
asio::awaitable<CloudTurnOutcome> zari_bot_hub_turn(CloudTurnRequest request, CloudCancel cancel,
                                                    std::shared_ptr<CloudTurnChannel> channel) {
  CloudTurnOutcome outcome;
  outcome.kind = CloudTurnOutcome::Kind::Failed;
  auto entry = zari_bot_turn_entry(request.agent_id);
  if (!entry.ok()) {
    outcome.error = entry.error().message();
    co_return outcome;
  }
  auto relay = zari_bot_relay_client(entry->credential);
  if (!relay.ok()) {
    outcome.error = relay.error().message();
    co_return outcome;
  }
  const asio::any_io_executor here = co_await asio::this_coro::executor;
  auto hub_relay = std::make_shared<Relay>(here);
  auto progress = [hub_relay](std::string text) {
    hub_relay->push(CloudTurnProgress{CloudTurnProgress::Kind::Status, std::move(text)});
  };
  ZariTurnInput input{entry->entry, entry->secret, request.session_key, request.prompt,
                      zari_bot_history_items(request.history)};
  // The lambda captures nothing and takes its state as parameters, because a coroutine's
  // parameters are kept in its frame while captures stay in the lambda object. `relay` is a
  // reference, valid because the enclosing coroutine holds the client and awaits this one to its
  // end.
  auto turning = [](const ZariRelay& relay, ZariTurnInput input, CloudCancel cancel,
                    std::function<void(std::string)> progress,
                    std::shared_ptr<Relay> hub_relay) -> asio::awaitable<base::Result<ZariTurnResult>> {
    auto turn = zari_bot_run_turn(relay, std::move(input), std::move(cancel), std::move(progress));
    auto result = co_await std::move(turn);
    hub_relay->close();
    co_return result;
  };
  auto forwarded = start_forwarding(here, hub_relay, channel);
  auto running = turning(*relay, std::move(input), std::move(cancel), std::move(progress), hub_relay);
  base::Result<ZariTurnResult> result = co_await std::move(running);
  // Waiting for the forwarder before returning keeps the outcome from overtaking the last progress
  // events.
  auto waiting = forwarded.async_receive(asio::use_awaitable);
  (void)co_await std::move(waiting);
  if (!result.ok()) {
    outcome.error = result.error().message();
    co_return outcome;
  }
  outcome.kind = CloudTurnOutcome::Kind::Succeeded;
  if (result->replied) outcome.reply = result->reply;
  else outcome.no_reply = true;
  co_return outcome;
}

// Runs one cloud-agent turn in the same order as the webhook one: forwarder first, then the turn,
// then the wait for the last event. The result is converted after that wait.
asio::awaitable<CloudTurnOutcome> brindlow_hub_turn(CloudTurnRequest request, CloudCancel cancel,
                                                    std::shared_ptr<CloudTurnChannel> channel) {
  ChatTurnInput input;
  input.agent_id = std::move(request.agent_id);
  input.session_name = std::move(request.session_key);
  input.prompt = std::move(request.prompt);
  // An image that could not be brought here is named to the agent, which
  // gets the others.
  if (request.attachment_error) input.prompt += "\n\n[" + *request.attachment_error + "]";
  input.image_paths = std::move(request.images);
  input.thread_id = request.thread;
  const asio::any_io_executor here = co_await asio::this_coro::executor;
  auto relay = std::make_shared<Relay>(here);
  auto forwarded = start_forwarding(here, relay, channel);
  auto turning = run_turn(std::move(input), std::move(cancel), relay);
  base::Result<std::vector<CloudTurnOutput>> result = co_await std::move(turning);
  auto waiting = forwarded.async_receive(asio::use_awaitable);
  (void)co_await std::move(waiting);
  co_return outcome_of(std::move(result));
}

// Starts the thread's first pending prompt as a cloud turn. False means no turn was started: the
// bot is missing, has a device, has no cloud provider handled here, or nothing is pending.
bool hub_dispatch_cloud_prompt(HubState& s, const HubCtx& ctx, uint64_t thread) {
  Thread* t = hub_state_thread(s, thread);
  if (!t || !t->bot) return false;
  auto bot = hub_find_bot(s, *t->bot);
  if (!bot || bot->device || !bot->cloud) return false;
  const bool webhook = bot->cloud->provider == "zari_bot";
  if (!webhook && bot->cloud->provider != "brindlow") return false;
  auto* qit = hub_run_get(s, thread, &ThreadRun::pending);
  if (!qit || qit->empty()) return false;
  // From here on the prompt is out of the pending queue, so `qit` is not used again and the rest
  // of the function must go on to start the turn.
  auto prompt = pending_take_started(s, thread, qit->front().turn_id);
  if (!prompt) return false;
  CloudTurnRequest request;
  request.kind = webhook ? CloudTurnRequest::Kind::WebhookBot : CloudTurnRequest::Kind::CloudAgent;
  if (webhook) request.history = webhook_history(s, *t);
  request.thread = thread;
  request.turn_id = prompt->turn_id;
  request.agent_id = bot->cloud->agent_id;
  // Thread 12 in chat 7 gives "mirvane:7:12" for a webhook bot and "mirvane-7-12" otherwise; a
  // thread 5 outside any group gives 5 twice. The key stays the same from turn to turn, and
  // differs between members of one chat.
  const std::string root = std::to_string(t->member_of.value_or(t->id));
  const std::string self = std::to_string(t->id);
  request.session_key = webhook ? "mirvane:" + root + ":" + self : "mirvane-" + root + "-" + self;
  request.prompt = webhook ? prompt->message.text : cloud_prompt_text(prompt->message);
  request.images = prompt->message.images;
  request.attachment_machines = prompt->message.attachment_machines;
  // The message is moved away here, so the request's text, images and machines are copied before
  // it. The push also comes before the size is recorded for a member: with 4 items before, it
  // stores 5, the index of the first item after the prompt.
  t->items.push_back(ChatItem(std::move(prompt->message)));
  // A member turn posts its answer into its chat when it ends.
  if (t->member_of)
    hub_run(s, thread).member.started = {request.turn_id, static_cast<uint64_t>(t->items.size())};
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  // Captures just the flag: the turn works from the request, so it holds no pointer to the thread
  // or the hub state, which may change while it runs.
  CloudTurnFn fn = [webhook](CloudTurnRequest r, CloudCancel c, std::shared_ptr<CloudTurnChannel> ch) {
    if (webhook) return zari_bot_hub_turn(std::move(r), std::move(c), std::move(ch));
    return brindlow_hub_turn(std::move(r), std::move(c), std::move(ch));
  };
  hub_cloud_turn_start(s, ctx, std::move(request), std::move(cancel), std::move(fn));
  return true;
}

}  // namespace mirvane::core
