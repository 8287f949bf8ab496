// The WeChat poller: long polls iLink for one bot with the cursor the API
// hands back, fetches and decrypts attachments into stored media, keeps each
// chat's reply context token and queues one "message.received" event per
// message. A batch's cursor is stored only once every message of it is
// queued; answers of -14 reset a cursor or, without one, count to expiry.
#include "jovix/internal/event/payload.h"
#include "base/diag.h"
#include "jovix/internal/runner/runner.h"
#include "jovix/pkg/ilink/client.h"
#include "jovix/pkg/ilink/records.h"

#include <fmt/format.h>

namespace jovix::runner {
namespace {

using namespace std::chrono_literals;
// Runs one account's receive loop: poll_wechat asks for updates, hands the messages one by one to
// handle_wechat, and moves the cursor on when the whole batch has succeeded. handle_wechat turns a
// message's items into text and media, using save_wechat_media for attachments, and queues the
// result. Its status steers the loop: an error stops the batch and makes it come again, while
// success covers messages that were skipped or already queued. Retries therefore repeat earlier
// messages, and their dedupe keys keep them from being queued twice.
constexpr auto kAttachmentDeadline = 60s;

}  // namespace

// Success with an empty optional means there was nothing to fetch, which callers treat as no
// attachment, not as a failure. An error from the download or from storing the bytes goes the same
// way through the retry rules in handle_wechat.
boost::asio::awaitable<base::Result<std::optional<event::MediaRef>>> Runner::save_wechat_media(
    std::stop_token ctx, const ilink::Client& client, const store::Account& account,
    const std::optional<ilink::MediaInfo>& media, std::string kind, std::string file_name) {
  if (!media || media->encrypt_query_param.empty()) co_return std::optional<event::MediaRef>();
  // The deadline is counted afresh for each attachment, so a message with several can take a
  // multiple of it.
  auto got = co_await client.download(media, ilink::Clock::now() + kAttachmentDeadline);
  if (!got.ok()) {
    mirvane::base::diag_warn("wechat attachment download failed",
               {{"account", account.id}, {"kind", kind}, {"error", got.error().full()}});
    co_return std::move(got).error().context("download attachment");
  }
  std::string data = std::move(*got);
  // Moves the data out, so it may run only once; it refers to locals of this coroutine, which stay
  // alive while the call below is awaited.
  auto save = [&] { return store_media(ctx, account, std::move(data), kind, file_name); };
  auto saved = co_await blocking(save);
  if (!saved.ok()) co_return std::move(saved).error();
  co_return std::optional<event::MediaRef>(std::move(*saved));
}

boost::asio::awaitable<base::Status> Runner::handle_wechat(std::stop_token ctx,
                                                           const ilink::Client& client,
                                                           const store::Account& account,
                                                           const ilink::Credentials& creds,
                                                           const ilink::Message& msg,
                                                           bool last_try) {
  // Messages outside this filter report success, so the cursor can move past them.
  if (msg.message_type != 1 || msg.message_state != 2 || msg.from_user_id.empty())
    co_return base::Status{};
  std::vector<std::string> texts;
  std::vector<event::MediaRef> media;
  // An attachment that could not be fetched fails the message, to be tried
  // again; on the last try it is kept as a failed entry.
  std::optional<base::Error> failed;
  for (const ilink::Item& item : msg.item_list) {
    // Starts as a success without a reference, so text, unknown items and items lacking their
    // payload add no media below.
    base::Result<std::optional<event::MediaRef>> saved = std::optional<event::MediaRef>();
    std::string kind, file_name;
    switch (item.type) {
      case ilink::kItemText:
        if (item.text_item && !item.text_item->text.empty()) texts.push_back(item.text_item->text);
        break;
      case ilink::kItemImage:
        kind = "image";
        if (item.image_item)
          saved = co_await save_wechat_media(ctx, client, account, item.image_item->media,
                                             "image", {});
        break;
      case ilink::kItemVoice:
        // Voice adds only the text that came with it; a voice item without text leaves nothing
        // behind.
        if (item.voice_item && !item.voice_item->text.empty())
          texts.push_back(item.voice_item->text);
        break;
      case ilink::kItemFile:
        kind = "file";
        if (item.file_item) {
          file_name = item.file_item->file_name;
          saved = co_await save_wechat_media(ctx, client, account, item.file_item->media, "file",
                                             item.file_item->file_name);
        }
        break;
      case ilink::kItemVideo:
        kind = "video";
        if (item.video_item)
          saved = co_await save_wechat_media(ctx, client, account, item.video_item->media,
                                             "video", {});
        break;
      default:
        break;
    }
    if (saved.ok()) {
      if (*saved) media.push_back(std::move(**saved));
    } else if (!last_try) {
      // The first error is the one reported. The loop still goes through the remaining items, but
      // nothing is queued on this try.
      if (!failed) failed = std::move(saved).error();
    } else {
      // The entry has an error and no stored id, so the reader of the event can tell that an
      // attachment was there.
      event::MediaRef marked;
      marked.kind = kind;
      marked.filename = file_name;
      marked.error = saved.error().full();
      media.push_back(std::move(marked));
    }
  }
  // Must precede the empty check: a message whose only item failed has no text or media yet and
  // would otherwise pass as done.
  if (failed) co_return std::move(*failed);
  if (texts.empty() && media.empty()) co_return base::Status{};

  event::Message em;
  em.id = std::to_string(msg.message_id);
  em.chat_id = msg.from_user_id;
  em.chat_type = "dm";
  em.sender.id = msg.from_user_id;
  em.sender.is_owner = !creds.user_id.empty() && creds.user_id == msg.from_user_id;
  // Joins with newlines between texts only: "a" and "b" become "a\nb".
  for (size_t i = 0; i < texts.size(); ++i) em.text += (i ? "\n" : "") + texts[i];
  em.media = std::move(media);

  // One key per account and sender.
  const std::string seq_key = account.id + ":" + msg.from_user_id;
  // An id of 0 gets no key, since all such messages would otherwise share one and look like
  // repeats of each other.
  const std::string dedupe =
      msg.message_id == 0 ? std::string()
                          : fmt::format("wechat:{}:{}", account.external_id, msg.message_id);
  auto queued = co_await blocking([&]() -> base::Result<bool> {
    // The token is stored before the event is queued, so whoever handles the event finds it in
    // place. An empty token leaves the earlier one standing, and a failed write fails the message
    // so that it is tried again.
    if (!msg.context_token.empty()) {
      if (auto set = st_.set_chat_token(ctx, account.id, msg.from_user_id, msg.context_token);
          !set.ok())
        return std::move(set).error();
    }
    return event::queue_received(ctx, st_, account, seq_key, dedupe, em);
  });
  if (!queued.ok()) co_return std::move(queued).error();
  // False means no new event was queued; that is still success, or a repeated message would hold
  // up its batch.
  if (*queued)
    mirvane::base::diag("wechat message queued", {{"account", account.id},
                                         {"message", em.id},
                                         {"media", static_cast<int64_t>(em.media.size())}});
  co_return base::Status{};
}

// Account and credentials are taken by value, so the coroutine owns them for as long as it polls.
// The account is a snapshot: its cursor is read once, then tracked locally.
boost::asio::awaitable<void> Runner::poll_wechat(std::stop_token ctx, store::Account account,
                                                 ilink::Credentials creds) {
  auto made = ilink::Client::create(*http_, creds);
  if (!made.ok()) {
    mirvane::base::log(mirvane::base::LogLevel::error, "bad wechat credentials", {{"account", account.id}, {"error", made.error().full()}});
    co_return;
  }
  ilink::Client client = std::move(*made);
  if (!cfg_.cdn_base_url.empty()) client.cdn_base_url = cfg_.cdn_base_url;
  std::string cursor = account.sync_cursor;
  int64_t failures = 0;
  // Counts session-expired answers received without a cursor. Only a regular answer resets it;
  // failed requests and other server errors leave it as it is.
  int64_t expiry = 0;
  // The message that failed to be queued, and how often in a row.
  int64_t failing_message = 0;
  // Belongs to failing_message: a failure of another message starts again at 1.
  int64_t failed_tries = 0;
  while (!ctx.stop_requested()) {
    const auto began = std::chrono::steady_clock::now();
    auto got = co_await client.get_updates(cursor);
    // An answer that arrives after the stop is dropped unhandled; the cursor has not moved, so the
    // messages can be read again.
    if (ctx.stop_requested()) co_return;
    if (!got.ok()) {
      ++failures;
      mirvane::base::diag_warn("wechat getupdates failed",
                 {{"account", account.id}, {"failures", failures}, {"error", got.error().full()}});
      if (!co_await pause(ctx, backoff(cfg_.backoff, failures))) co_return;
      continue;
    }
    const ilink::UpdatesResponse& r = *got;
    // Has to be tested before the counting branch: an expired answer to a request with a cursor
    // blames the cursor first, not the account. The result of clearing the stored cursor is
    // ignored, as the local one is cleared either way.
    if (r.errcode == ilink::kErrSessionExpired && !cursor.empty()) {
      mirvane::base::diag("wechat cursor rotated, resetting", {{"account", account.id}});
      (void)co_await blocking([&] { return st_.set_sync_cursor(ctx, account.id, ""); });
      if (!co_await pause(ctx, cfg_.rotation_wait)) co_return;
      cursor.clear();
      failures = 0;
      continue;
    }
    if (r.errcode == ilink::kErrSessionExpired) {
      ++expiry;
      // With expired_after at 3 and a cursor set, the first such answer resets the cursor, the
      // next two are counted and paused on, and the one after them expires the account and ends
      // the poller.
      if (expiry >= cfg_.expired_after) {
        co_await expire(ctx, account);
        co_return;
      }
      failures = 0;
      if (!co_await pause(ctx, backoff(cfg_.backoff, expiry))) co_return;
      continue;
    }
    // Both fields must be non-zero; an answer with just one of them set goes on as a batch.
    if (r.ret != 0 && r.errcode != 0) {
      mirvane::base::diag_warn("wechat server error", {{"account", account.id},
                                         {"ret", r.ret},
                                         {"errcode", r.errcode},
                                         {"errmsg", r.errmsg}});
      failures = 0;
      if (!co_await pause(ctx, cfg_.backoff)) co_return;
      continue;
    }
    bool batch_ok = true;
    for (const ilink::Message& m : r.msgs) {
      const bool again = failed_tries > 0 && m.message_id == failing_message;
      // With kAttachmentTries at 3, failures one and two set the count to 1 and 2, and the third
      // attempt is the last. That flag affects attachments only: an error from queueing still
      // fails the message and repeats the batch.
      const bool last_try = again && failed_tries + 1 >= kAttachmentTries;
      auto handled = co_await handle_wechat(ctx, client, account, creds, m, last_try);
      if (!handled.ok()) {
        mirvane::base::diag_warn("queue wechat message failed — will retry the batch",
                   {{"account", account.id}, {"error", handled.error().full()}});
        failed_tries = again ? failed_tries + 1 : 1;
        failing_message = m.message_id;
        batch_ok = false;
        // Later messages wait for the retry, which keeps them behind the failed one.
        break;
      }
      if (again) failed_tries = 0;
    }
    // The server did answer, so both counters restart even when the batch could not be queued.
    failures = 0;
    expiry = 0;
    if (!batch_ok) {
      // The cursor stays: the batch comes again, confirmed only once every
      // message of it is queued.
      if (!co_await pause(ctx, cfg_.backoff)) co_return;
      continue;
    }
    if (!r.get_updates_buf.empty() && r.get_updates_buf != cursor) {
      // Moves on even if the write below fails; after a restart the older stored cursor can bring
      // messages again, which their dedupe keys then catch.
      cursor = r.get_updates_buf;
      auto saved =
          co_await blocking([&] { return st_.set_sync_cursor(ctx, account.id, cursor); });
      if (!saved.ok())
        mirvane::base::diag_warn("save wechat cursor failed",
                   {{"account", account.id}, {"error", saved.error().full()}});
    }
    if (r.msgs.empty()) {
      const auto took = std::chrono::steady_clock::now() - began;
      // Keeps a server that answers at once from being polled in a tight loop: with min_poll at
      // 50ms, an empty answer after 10ms is followed by a 40ms pause. A batch with messages is
      // followed by the next poll immediately.
      if (took < cfg_.min_poll &&
          !co_await pause(ctx, std::chrono::duration_cast<Duration>(cfg_.min_poll - took)))
        co_return;
    }
  }
}

}  // namespace jovix::runner
