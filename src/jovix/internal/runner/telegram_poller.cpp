// The Telegram poller: long polls the Bot API for one account, stores the
// attachments of each message as media, claims start links in private chats
// and queues one "message.received" event per message. The update offset is
// kept in the account row and moves only past messages already queued.
#include "jovix/internal/event/payload.h"
#include "base/diag.h"
#include "jovix/internal/runner/deadline.h"
#include "jovix/internal/runner/runner.h"
#include "jovix/internal/runner/start_link.h"
#include "jovix/internal/secret/secret.h"
#include "jovix/pkg/mime/sniff.h"
#include "jovix/pkg/telegram/telegram.h"

#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <charconv>
#include <limits>

namespace jovix::runner {
namespace {

using namespace std::chrono_literals;
// That is 20,971,520 bytes. Both checks refuse only sizes above it, so a file of exactly this size
// is still fetched.
constexpr int64_t kFileLimit = 20 * 1024 * 1024;
// The whole download of one attachment, both of its requests.
constexpr std::chrono::milliseconds kAttachmentDeadline = 60s;
constexpr std::string_view kUnsupportedKind = "unsupported attachment kind";

// The whole cursor must be one number that fits: "17" gives 17, while an empty, overflowing or
// partly numeric cursor such as "17x" gives 0, and polling then starts without a stored position.
int64_t offset_of(std::string_view cursor) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(cursor.data(), cursor.data() + cursor.size(), v);
  if (ec != std::errc() || end != cursor.data() + cursor.size()) return 0;
  return v;
}

// The Bot API confirms updates below the requested offset, hence the plus one. The largest value
// is kept as it is, because adding to it would overflow a signed integer.
int64_t next_offset(int64_t update_id) {
  return update_id == std::numeric_limits<int64_t>::max() ? update_id : update_id + 1;
}

}  // namespace

// Makes a store call directly, so save_telegram_media runs it through blocking(). The reference is
// filled in only after put_media has succeeded, so a caller never gets the id of media that was
// not stored.
base::Result<event::MediaRef> Runner::store_media(std::stop_token ctx,
                                                  const store::Account& account,
                                                  std::string data, std::string kind,
                                                  std::string file_name) {
  store::Media m;
  m.id = secret::id("med_");
  m.app_id = account.app_id;
  m.account_id = account.id;
  // The type comes from the bytes, not from what Telegram declared, and must be read before data
  // is moved into the record below.
  m.content_type = mime::sniff(data);
  m.filename = file_name;
  m.data = std::move(data);
  m.expires_at = st_.now() + cfg_.media_ttl.count();
  if (auto put = st_.put_media(ctx, m); !put.ok()) {
    mirvane::base::diag_warn("store attachment failed", {{"account", account.id}, {"error", put.error().full()}});
    return put.error().context("store attachment");
  }
  event::MediaRef ref;
  ref.id = m.id;
  ref.kind = std::move(kind);
  ref.content_type = m.content_type;
  ref.filename = m.filename;
  ref.size = m.size;
  return ref;
}

// Downloads on the coroutine and hands only the storing to blocking(). Either failure comes back
// as an error, and the keep lambda in handle_telegram decides whether that means another try or a
// marked entry.
boost::asio::awaitable<base::Result<std::optional<event::MediaRef>>> Runner::save_telegram_media(
    std::stop_token ctx, const telegram::Client& client, const store::Account& account,
    std::string file_id, std::string kind, std::string file_name) {
  auto got = co_await client.download(file_id, kAttachmentDeadline);
  if (!got.ok()) {
    mirvane::base::diag_warn("telegram attachment download failed",
               {{"account", account.id}, {"kind", kind}, {"error", got.error().text()}});
    co_return base::Error(got.error().text()).context("download attachment");
  }
  // The download's own name fills in for a missing one, except for images: a photo stays without a
  // file name.
  if (file_name.empty() && kind != "image") file_name = got->name;
  std::string data = std::move(got->data);
  auto save = [&] { return store_media(ctx, account, std::move(data), kind, file_name); };
  auto saved = co_await blocking(save);
  if (!saved.ok()) co_return std::move(saved).error();
  co_return std::optional<event::MediaRef>(std::move(*saved));
}

// Has three outcomes: no link when the chat is not private or the text holds no token, a link with
// valid set to true or false, or an error. An error fails the message so that it is tried again.
base::Result<std::optional<event::Link>> Runner::claim_start_link(
    std::stop_token ctx, const store::Account& account, const std::string& chat_id,
    const std::string& chat_type, const std::string& text) {
  if (chat_type != "dm") return std::optional<event::Link>();
  std::string token = extract_start_link_token(text);
  if (token.empty()) return std::optional<event::Link>();
  auto claimed = st_.claim_link(ctx, account.app_id, account.id, token, chat_id);
  if (!claimed.ok()) {
    // Not found is an answer to the user, not a failure: the event carries the token with valid
    // false. Retrying it would only hold up the messages behind it.
    if (store::is_not_found(claimed.error()))
      return std::optional<event::Link>(event::Link{token, false, {}});
    return std::move(claimed).error();
  }
  return std::optional<event::Link>(event::Link{token, true, *claimed});
}

// Turns one update into at most one queued event. An ok status lets poll_telegram move the offset
// past the update; an error keeps it unconfirmed, and the whole message is handled again from the
// start. Attachments come first, then the link claim and the queueing, so a failed download leaves
// no event behind.
boost::asio::awaitable<base::Status> Runner::handle_telegram(std::stop_token ctx,
                                                             const telegram::Client& client,
                                                             const store::Account& account,
                                                             const telegram::Update& update,
                                                             bool last_try) {
  // These updates count as handled, so the offset moves past them without an event.
  if (!update.message || !update.message->from || update.message->from->is_bot) co_return base::Status{};
  const telegram::Message& msg = *update.message;
  std::string text = msg.text.empty() ? msg.caption : msg.text;

  std::vector<event::MediaRef> media;
  // An attachment that could not be fetched fails the message, to be tried
  // again; on the last try it is kept as a failed entry.
  std::optional<base::Error> failed;
  // Sorts the result of one download: a reference is added to the media, and an error either fails
  // the message or, on the last try, becomes an entry without an id. Only the first error is kept,
  // as only one can be returned.
  auto keep = [&](base::Result<std::optional<event::MediaRef>> got, const std::string& kind,
                  const std::string& file_name) {
    if (got.ok()) {
      if (*got) media.push_back(std::move(**got));
      return;
    }
    if (!last_try) {
      if (!failed) failed = std::move(got).error();
      return;
    }
    event::MediaRef marked;
    marked.kind = kind;
    marked.filename = file_name;
    marked.error = got.error().full();
    media.push_back(std::move(marked));
  };
  // Something the gateway cannot fetch still arrives: listed with its kind
  // and why, so that no message is confirmed upstream without an event.
  auto unfetched = [&](std::string kind, std::string file_name, std::string why) {
    event::MediaRef marked;
    marked.kind = std::move(kind);
    marked.filename = std::move(file_name);
    marked.error = std::move(why);
    media.push_back(std::move(marked));
  };
  auto too_large = [](int64_t size) {
    return "attachment too large to fetch (" + std::to_string(size) +
           " bytes, the limit is 20 MiB)";
  };
  if (!msg.photo.empty()) {
    // The Bot API lists photo sizes from small to large, so the search runs from the back. When
    // none fits, the largest size is the one reported: with 21,000,000 and 30,000,000 bytes the
    // error names 30,000,000.
    auto fits = std::find_if(msg.photo.rbegin(), msg.photo.rend(),
                             [](const telegram::PhotoSize& p) { return p.file_size <= kFileLimit; });
    if (fits == msg.photo.rend())
      unfetched("image", {}, too_large(msg.photo.back().file_size));
    else  // only the largest fitting size is tried
      keep(co_await save_telegram_media(ctx, client, account, fits->file_id, "image", {}),
           "image", {});
  }
  struct Extra {
    const std::optional<telegram::File>* file;
    const char* kind;
  };
  for (const Extra& e : {Extra{&msg.document, "file"}, Extra{&msg.video, "video"},
                         Extra{&msg.video_note, "video"}, Extra{&msg.voice, "audio"},
                         Extra{&msg.audio, "audio"}}) {
    if (!*e.file) continue;
    const telegram::File& f = **e.file;
    std::string kind = e.kind;
    // Comparing addresses tells the document apart from the other rows. An image sent as a
    // document is thus listed as "image", but keeps the file name it was sent with.
    if (e.file == &msg.document && f.mime_type.starts_with("image/")) kind = "image";
    // Checked before downloading: a file over the limit would fail on every try, so it is listed
    // at once and does not fail the message.
    if (f.file_size > kFileLimit) {
      unfetched(kind, f.file_name, too_large(f.file_size));
      continue;
    }
    keep(co_await save_telegram_media(ctx, client, account, f.file_id, kind, f.file_name), kind,
         f.file_name);
  }
  // Must stay ahead of the claim and the queueing below. On the last try it is never set, because
  // keep marks the entry instead.
  if (failed) co_return std::move(*failed);
  struct Unread {
    const mirvane::base::codec::Value* field;
    const char* kind;
  };
  for (const Unread& u : {Unread{&msg.sticker, "sticker"}, Unread{&msg.location, "location"},
                          Unread{&msg.venue, "venue"}, Unread{&msg.contact, "contact"},
                          Unread{&msg.poll, "poll"}, Unread{&msg.dice, "dice"},
                          Unread{&msg.game, "game"}, Unread{&msg.story, "story"}}) {
    if (u.field->is_null()) continue;
    if (std::string_view(u.kind) == "location" && !msg.venue.is_null()) continue;  // a venue has one
    unfetched(u.kind, {}, std::string(kUnsupportedKind));
  }
  // Keeps an event from being empty: a service message such as a changed chat title has neither
  // text nor media and arrives as one "other" entry.
  if (text.empty() && media.empty()) unfetched("other", {}, std::string(kUnsupportedKind));

  event::Message em;
  em.id = telegram::chat_id(msg.message_id);
  em.chat_id = telegram::chat_id(msg.chat.id);
  // Every type but "private" counts as a group, and claim_start_link claims nothing there.
  em.chat_type = msg.chat.type == "private" ? "dm" : "group";
  em.sender.id = telegram::chat_id(msg.from->id);
  em.sender.name = telegram::name(*msg.from);
  em.sender.username = msg.from->username;
  em.text = text;
  em.media = std::move(media);

  // Messages of one chat share the sequence key. The dedupe key is built from the update id, so an
  // update that Telegram delivers again yields the same key and is not queued twice.
  const std::string seq_key = account.id + ":" + em.chat_id;
  const std::string dedupe =
      "telegram:" + account.external_id + ":" + std::to_string(update.update_id);
  // The claim comes first because the event carries its verdict. If queueing then fails, the retry
  // claims again from the same chat, which still counts as valid.
  auto queued = co_await blocking([&]() -> base::Result<bool> {
    auto link = claim_start_link(ctx, account, em.chat_id, em.chat_type, text);
    if (!link.ok()) return std::move(link).error();
    em.link = std::move(*link);
    return event::queue_received(ctx, st_, account, seq_key, dedupe, em);
  });
  if (!queued.ok()) co_return std::move(queued).error();
  if (*queued)
    mirvane::base::diag("telegram message queued",
               {{"account", account.id},
                {"message", em.id},
                {"media", static_cast<int64_t>(em.media.size())}});
  co_return base::Status{};
}

// Marks the account expired, queues the disconnect event and gives the lease back last, so that
// the account is already expired when its lease becomes free. poll_telegram returns right after
// this call.
boost::asio::awaitable<void> Runner::expire(std::stop_token ctx, store::Account& account) {
  mirvane::base::diag_warn("bot token expired — owner must reconnect",
             {{"account", account.id}, {"channel", account.channel}});
  // Once begun, the expiry is carried through: the next tick sees the
  // account expired and stops this poller, which must not lose the event.
  (void)ctx;
  co_await blocking([&]() -> int {
    const Deadline limit(std::chrono::seconds(10));
    const std::stop_token ctx = limit.token();
    // If the status cannot be stored, nothing further is done, so no event announces an expiry
    // that the store does not hold.
    if (auto set = st_.set_account_status(ctx, account.id, "expired"); !set.ok()) {
      mirvane::base::log(mirvane::base::LogLevel::error, "mark account expired failed",
                  {{"account", account.id}, {"error", set.error().full()}});
      return 0;
    }
    (void)st_.set_sync_cursor(ctx, account.id, "");
    // The event payload below is built from this copy, so it is brought up to date first.
    account.status = "expired";
    account.sync_cursor.clear();
    event::Payload payload;
    payload.type = std::string(event::kAccountDisconnected);
    payload.account = event::account_of(account);
    payload.reason = "expired";
    if (auto q = event::queue(ctx, st_, account.app_id, account.id, "", std::move(payload));
        !q.ok())
      mirvane::base::log(mirvane::base::LogLevel::error, "queue account.disconnected failed",
                  {{"account", account.id}, {"error", q.error().full()}});
    (void)st_.release_lease(ctx, account.id, cfg_.pod);
    return 0;
  });
}

// Each round fetches a batch from the offset, handles its updates in order, stores the new cursor
// and only then polls again, which confirms the handled updates upstream. The loop ends on a stop
// request or a revoked token; other failures lead to a pause and a new try.
boost::asio::awaitable<void> Runner::poll_telegram(std::stop_token ctx, store::Account account,
                                                   std::string token) {
  telegram::Client client(*http_, std::move(token), cfg_.telegram_base_url);
  int64_t offset = offset_of(account.sync_cursor);
  const Duration wait =
      cfg_.telegram_poll_timeout > Duration::zero() ? cfg_.telegram_poll_timeout : Duration(25s);
  int64_t failures = 0;
  // The update that failed to be queued, and how often in a row.
  int64_t failing_update = 0;
  int64_t failed_tries = 0;
  while (!ctx.stop_requested()) {
    const auto began = std::chrono::steady_clock::now();
    auto updates = co_await client.get_updates(offset, wait);
    // A batch that arrives after the stop is dropped unhandled. Its updates were not confirmed, so
    // a later poll gets them again.
    if (ctx.stop_requested()) co_return;
    if (!updates.ok()) {
      const telegram::Error& err = updates.error();
      if (telegram::is_unauthorized(err)) {
        co_await expire(ctx, account);
        co_return;
      }
      ++failures;
      // With a base of 3 s the waits are 3, 6, 12 seconds and so on, up to a minute.
      Duration delay = backoff(cfg_.backoff, failures);
      if (err.refusal() && err.refusal()->retry_after > 0) {
        // Saturates rather than overflowing on an absurd answer.
        constexpr int64_t kMaxSeconds = std::numeric_limits<int64_t>::max() / 1000;
        // The wait the Bot API asks for replaces the computed back-off, even when it is shorter: 2
        // seconds become 2000 ms.
        delay = Duration(std::min(err.refusal()->retry_after, kMaxSeconds) * 1000);
      }
      mirvane::base::diag_warn("telegram getUpdates failed",
                 {{"account", account.id}, {"failures", failures}, {"error", err.text()}});
      if (!co_await pause(ctx, delay)) co_return;
      continue;
    }
    int64_t next = offset;
    bool stopped = false;
    for (const auto& u : *updates) {
      // The check on failed_tries matters because failing_update starts at 0, which is not a mark
      // for "none".
      const bool again = failed_tries > 0 && u.update_id == failing_update;
      // With five tries allowed, four recorded failures give 4 + 1 >= 5, so the fifth try delivers
      // the message with its attachment marked.
      const bool last_try = again && failed_tries + 1 >= kAttachmentTries;
      auto handled = co_await handle_telegram(ctx, client, account, u, last_try);
      if (!handled.ok()) {
        mirvane::base::diag_warn("queue telegram message failed — will retry the batch",
                   {{"account", account.id}, {"error", handled.error().full()}});
        // A different update that fails starts its own count at 1.
        failed_tries = again ? failed_tries + 1 : 1;
        failing_update = u.update_id;
        stopped = true;
        // Going on would queue later messages of the batch before the failed one and break their
        // order.
        break;
      }
      if (again) failed_tries = 0;
      // The maximum keeps the offset from moving back if ids come out of order.
      next = std::max(next, next_offset(u.update_id));
    }
    // For updates 17, 18 and 19 where 19 fails, next is 19: the first two are confirmed and 19 is
    // fetched again. If the first one fails, nothing is written.
    if (next != offset) {
      auto saved = co_await blocking(
          [&] { return st_.set_sync_cursor(ctx, account.id, std::to_string(next)); });
      // A failed save does not stop polling, which goes on from the offset in memory.
      if (!saved.ok())
        mirvane::base::diag_warn("save telegram cursor failed",
                   {{"account", account.id}, {"error", saved.error().full()}});
      account.sync_cursor = std::to_string(next);
    }
    // The plain back-off, not a doubled one: failures counts only failed getUpdates calls, and
    // this one succeeded.
    if (stopped && !co_await pause(ctx, cfg_.backoff)) co_return;
    offset = next;
    failures = 0;
    if (updates->empty()) {
      // An upstream that answers an empty poll at once must not spin us.
      const auto took = std::chrono::steady_clock::now() - began;
      // With a minimum of 400 ms, an empty answer after 50 ms is followed by a pause of 350 ms. A
      // long poll that ran its time passes straight on.
      if (took < cfg_.min_poll &&
          !co_await pause(ctx, std::chrono::duration_cast<Duration>(cfg_.min_poll - took)))
        co_return;
    }
  }
}

}  // namespace jovix::runner
