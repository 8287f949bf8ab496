/*
 * Carries bot answers back to the IM chat a thread came from, and shows "typing" there meanwhile.
 * Answers are put in a queue from outside; one coroutine takes them in order, checks
 * configuration, route and binding, builds the text and files, stops the typing notice and sends.
 * Routes, queue and typing tasks are process-wide, each under its own mutex, and no mutex is held
 * across a co_await. im_bridge_start_replies must come first: until then posted replies are
 * dropped and typing requests ignored.
 */
#include "core/links/im_bridge/im_reply.h"

#include "base/diag.h"
#include "base/net/asio_names.h"
#include "base/utf8.h"
#include "core/links/im_bridge/im_media.h"
#include "core/links/jovix/jovix_config.h"
#include "core/links/jovix/jovix_http.h"
#include "core/model/rt.h"
#include "core/model/ui_cards/card_text.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace mirvane::core::im {

using jovix::SidecarEndpoint;
using Strand = asio::strand<asio::any_io_executor>;
using Signal = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

namespace {

constexpr std::string_view kBridgeLog = "mirvane[im_bridge]";
// A notice goes out at the start and after each wait of 4.5 s, until 180 s have passed: at most 40
// calls, fewer when the calls themselves take time.
constexpr auto kTypingEvery = std::chrono::milliseconds(4500);
constexpr auto kTypingFor = std::chrono::seconds(180);
constexpr std::size_t kMaxAttachments = 10;

// The chat each thread's answers go to, as set by the latest im_bridge_remember_route call for
// that thread.
struct Routes {
  std::mutex mu;
  std::map<uint64_t, ImRoute> by_thread;
};

Routes& routes() {
  // Never destroyed: the bridge's tasks may run while the process exits.
  static Routes* r = new Routes;
  return *r;
}

// The reply queue: unbounded, filled by the hub, drained by the sender.
struct Queue {
  std::mutex mu;
  std::deque<ImReply> items;
  // Being null also means "not started": im_bridge_post_reply refuses replies while it is.
  std::unique_ptr<Signal> ready;  // set once, by the start
};

Queue& queue() {
  static Queue* q = new Queue;
  return *q;
}

// Shared by the typing task and the map, so whichever lets go last frees it. The flag is atomic
// because it can be set from any thread; the timer is used on the strand.
struct TypingHandle {
  explicit TypingHandle(Strand s) : timer(s) {}
  std::atomic<bool> cancelled{false};
  asio::steady_timer timer;
};

// Cancels `h`; its task wakes at its next wait.
void cancel(std::shared_ptr<TypingHandle> h) {
  // The flag is set before the timer is cancelled. A task that is inside its gateway call has no
  // wait to interrupt and stops when it reads the flag; one that is waiting is woken by the
  // cancel.
  h->cancelled = true;
  // Taken out first, because `h` is moved into the posted function in the same call. Posting is
  // needed since an asio timer must not be used from two threads at once.
  auto ex = h->timer.get_executor();
  asio::post(ex, [h = std::move(h)] { h->timer.cancel(); });
}

using ChatKey = std::pair<std::string, std::string>;

// Holds at most one current task per account and chat. `strand` stays empty until the start.
struct Typing {
  std::mutex mu;
  std::map<ChatKey, std::shared_ptr<TypingHandle>> tasks;
  std::optional<Strand> strand;
};

Typing& typing() {
  static Typing* t = new Typing;
  return *t;
}

asio::awaitable<void> send_typing(SidecarEndpoint ep, std::string account, std::string chat,
                                  std::shared_ptr<TypingHandle> handle) {
  const auto deadline = std::chrono::steady_clock::now() + kTypingFor;
  for (;;) {
    base::codec::Value body = base::codec::Value::object();
    body.set("accountId", base::codec::Value(account));
    body.set("chatId", base::codec::Value(chat));
    auto call = jovix::gateway_call(jovix::HttpMethod::post, "/v1/typing", std::move(body), jovix::kTypingLimit);
    // The outcome is ignored: a notice that failed is simply tried again at the next turn.
    auto done = co_await jovix::jovix_call_json(ep, std::move(call));
    (void)done;
    // The cancel may have come during the call. If it comes after this test, the posted timer
    // cancel runs on the strand once the task is waiting, so the wake-up is not lost.
    if (handle->cancelled) break;
    // as_tuple returns a cancelled wait as an error code instead of throwing, so the task still
    // reaches the clean-up below.
    handle->timer.expires_after(kTypingEvery);
    (void)co_await handle->timer.async_wait(asio::as_tuple(asio::use_awaitable));
    if (handle->cancelled || std::chrono::steady_clock::now() >= deadline) break;
  }
  auto& t = typing();
  std::lock_guard lock(t.mu);
  auto it = t.tasks.find({account, chat});
  // Removes the entry if it is this task's own or already cancelled. A newer task for the same
  // chat has replaced the handle, and its entry must stay.
  if (it != t.tasks.end() && (it->second == handle || it->second->cancelled)) t.tasks.erase(it);
}

// One reply is delivered completely before the next is taken, which keeps the answers in the order
// they were posted.
asio::awaitable<void> send_replies() {
  auto& q = queue();
  for (;;) {
    std::optional<ImReply> next;
    {
      std::lock_guard lock(q.mu);
      if (!q.items.empty()) {
        next = std::move(q.items.front());
        q.items.pop_front();
      }
    }
    if (next) {
      co_await im_bridge_deliver_reply(std::move(*next));
      // Looks at the queue again before waiting, because one signal may stand for several replies.
      continue;
    }
    // `ready` is read without the lock: it is set before this coroutine is spawned and not
    // replaced afterwards.
    auto [ec] = co_await q.ready->async_receive(asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
  }
}

}  // namespace

// Returns a copy, so the caller can keep using the route across a co_await while the map changes.
std::optional<ImRoute> im_bridge_route_of(uint64_t thread) {
  auto& r = routes();
  std::lock_guard lock(r.mu);
  auto it = r.by_thread.find(thread);
  if (it == r.by_thread.end()) return std::nullopt;
  return it->second;
}

void im_bridge_remember_route(uint64_t thread, const std::optional<ImSource>& source) {
  auto& r = routes();
  std::lock_guard lock(r.mu);
  // A source that is absent or lacks either id removes the route, so later answers in the thread
  // do not go to the earlier chat.
  if (source && !source->account_id.empty() && !source->chat_id.empty())
    r.by_thread[thread] = ImRoute{source->account_id, source->chat_id};
  else
    r.by_thread.erase(thread);
}

void im_bridge_post_reply(uint64_t thread, std::string target_kind, std::string target_id, std::string speaker,
                          bool show_speaker, const GroupMessage& message) {
  if (!im_bridge_shows_in_im(message)) return;
  auto& q = queue();
  std::lock_guard lock(q.mu);
  // Without a sender nothing would drain the queue, so the reply is dropped.
  if (!q.ready) return;
  ImReply reply;
  reply.target_kind = std::move(target_kind);
  reply.target_id = std::move(target_id);
  reply.speaker = std::move(speaker);
  reply.text = message.text;
  reply.attachments = message.images;
  reply.thread_id = thread;
  reply.show_speaker = show_speaker;
  reply.is_error = message.error;
  // Pushed before the signal, so a woken sender finds it. The result of try_send can be ignored:
  // when the one place is taken, a wake-up is already pending.
  q.items.push_back(std::move(reply));
  (void)q.ready->try_send(boost::system::error_code{});
}

bool im_bridge_shows_in_im(const GroupMessage& message) {
  // Work notes of a bot (an empty text with a work range) are not answers.
  if (message.text.empty() && message.from && message.direct_messages.empty() && message.work &&
      message.work->start < message.work->end)
    return false;
  // Images alone are enough to show a message. Work notes have been ruled out above even if they
  // carry images.
  return !base::trim_unicode_space(message.text).empty() || !message.images.empty();
}

// Empties the queue without taking back the pending signal; a running sender then wakes once,
// finds nothing and waits again.
std::vector<ImReply> im_bridge_take_queued_replies() {
  auto& q = queue();
  std::lock_guard lock(q.mu);
  std::vector<ImReply> out(std::make_move_iterator(q.items.begin()), std::make_move_iterator(q.items.end()));
  q.items.clear();
  return out;
}

std::string im_bridge_reply_text(const ImReply& reply) {
  // Trimmed again after the conversion, which may leave blank edges of its own.
  std::string text(base::trim_unicode_space(ui_cards_to_plain_text(base::trim_unicode_space(reply.text))));
  // Both marks are 9 bytes long, so stepping by 9 lands just after the replacement: in
  // "a<bubble/>b" the mark is at 1 and the search resumes at 10.
  for (std::size_t at = 0; (at = text.find("<bubble/>", at)) != std::string::npos; at += 9)
    text.replace(at, 9, "<|split|>");
  // Returned before the decorations, so that a warning sign or a speaker's name does not make an
  // empty answer look like text to im_bridge_deliver_reply.
  if (text.empty()) return text;
  if (reply.is_error) text = "\u26A0\uFE0F " + text;
  const std::string_view speaker = base::trim_unicode_space(reply.speaker);
  // Added last, so the name stands above the warning sign: "**Helper**:", then a new line with the
  // sign and the text.
  if (reply.show_speaker && !speaker.empty()) text = fmt::format("**{}**:\n{}", speaker, text);
  return text;
}

asio::awaitable<void> im_bridge_deliver_reply(ImReply reply) {
  // Loaded for each reply, so a changed binding applies from the next answer on.
  auto load = rt_spawn([] { return jovix::jovix_load_config(); });
  auto loaded = co_await load.async_wait(asio::use_awaitable);
  const jovix::Config config = loaded.value_or(jovix::Config{});
  if (!config.enabled) co_return;
  const auto route = im_bridge_route_of(reply.thread_id);
  if (!route) co_return;
  // Points into `config`, which lives in this coroutine's frame and so outlasts the waits below.
  const jovix::Binding* binding = nullptr;
  for (const auto& b : config.bindings)
    if (b.account_id == route->account_id) {
      binding = &b;
      break;
    }
  // The first binding of the account decides. The reply's target must still be the bound one, so
  // an answer from another bot or group is not sent to this chat.
  if (!binding || !binding->enabled || binding->target_kind != reply.target_kind ||
      binding->target_id != reply.target_id)
    co_return;
  auto ep = co_await jovix::jovix_ensure_sidecar();
  if (!ep.ok()) co_return;
  jovix::SendMessageReq req;
  req.accountId = route->account_id;
  req.chatId = route->chat_id;
  req.text = im_bridge_reply_text(reply);
  req.format = "markdown";
  // The first ten files go with the answer; one that cannot be read, or is
  // empty or too large, is left out.
  if (reply.attachments.size() > kMaxAttachments) reply.attachments.resize(kMaxAttachments);
  // A file that is left out is not replaced by a later one: of twelve with one unreadable among
  // the first ten, nine are sent.
  for (const auto& path : reply.attachments)
    if (auto media = im_bridge_outbound_media(path)) req.media.push_back(std::move(*media));
  // Tested after the files are read, since a reply may consist of files alone.
  if (base::trim_unicode_space(req.text).empty() && req.media.empty()) co_return;
  im_bridge_stop_typing(route->account_id, route->chat_id);
  // Sent once: a failure that came while the answer was read back (the
  // gateway may have passed the message on already) is not told apart from
  // one before it, so sending again could show the answer twice.
  auto sent = co_await jovix::jovix_send_message(*ep, req);
  // The failure ends here as a log line; the sender goes on to the next reply.
  if (!sent.ok())
    base::diag_as(kBridgeLog, fmt::format("failed sending reply to {}/{}: {}", route->account_id, route->chat_id,
                                          sent.error().full()));
}

void im_bridge_start_replies(Strand strand) {
  {
    auto& q = queue();
    std::lock_guard lock(q.mu);
    // A second call does nothing, so there is one sender and the order of replies holds.
    if (q.ready) return;
    // Room for one signal is enough. A reply posted between the sender's look at the empty queue
    // and its wait leaves the signal stored, and the wait returns at once.
    q.ready = std::make_unique<Signal>(strand, 1);
  }
  {
    auto& t = typing();
    std::lock_guard lock(t.mu);
    t.strand = strand;
  }
  // Spawned last, when the signal it waits on exists.
  asio::co_spawn(strand, send_replies(), asio::detached);
}

void im_bridge_stop_typing(const std::string& account_id, const std::string& chat_id) {
  std::shared_ptr<TypingHandle> handle;
  {
    auto& t = typing();
    std::lock_guard lock(t.mu);
    auto it = t.tasks.find({account_id, chat_id});
    if (it == t.tasks.end()) return;
    // Removing the entry under the lock makes im_bridge_typing_active false at once, though the
    // task may still be finishing a call.
    handle = std::move(it->second);
    t.tasks.erase(it);
  }
  cancel(std::move(handle));
}

void im_bridge_start_typing(SidecarEndpoint endpoint, std::string account_id, std::string chat_id) {
  auto& t = typing();
  std::shared_ptr<TypingHandle> handle, older;
  {
    std::lock_guard lock(t.mu);
    if (!t.strand) return;
    handle = std::make_shared<TypingHandle>(*t.strand);
    auto& slot = t.tasks[{account_id, chat_id}];
    // The new handle goes in and the previous one comes out in one step under the lock; a new slot
    // gives null. The old task is cancelled and the 180 seconds start afresh.
    older = std::exchange(slot, handle);
  }
  if (older) cancel(std::move(older));
  // The handle is copied, not moved, because the same call also reads the executor from it and
  // arguments have no fixed order of evaluation.
  asio::co_spawn(handle->timer.get_executor(),
                 send_typing(std::move(endpoint), std::move(account_id), std::move(chat_id), handle),
                 asio::detached);
}

bool im_bridge_typing_active(const std::string& account_id, const std::string& chat_id) {
  auto& t = typing();
  std::lock_guard lock(t.mu);
  return t.tasks.count({account_id, chat_id}) > 0;
}

}  // namespace mirvane::core::im
