/*
 * Runs one turn as a coroutine fed by HTTP callbacks. The callbacks append bytes to a Feed under
 * its mutex and poke its channel; the coroutine takes the reply head from there and then reads the
 * body in one of three ways: as an error text, as one JSON document or as a stream of lines.
 * Whenever the feed has nothing new it waits in next_or_stop, which also notices a stop or a
 * silent service. Parsing fills the list of files and the sink's reply text, and only a reply read
 * without error goes on to store_reply_files. The mutex must be free at every co_await, or the
 * callbacks would block.
 */
#include "core/links/cloud_agents/chat_turn.h"

#include "base/ascii.h"
#include "base/base64.h"
#include "base/codec/codec.h"
#include "base/files.h"
#include "base/net/asio_names.h"
#include "core/links/cloud_agents/client.h"
#include "core/model/i18n/i18n.h"
#include "core/model/threads/text.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>

namespace mirvane::core {

namespace codec = base::codec;
using namespace asio::experimental::awaitable_operators;

namespace {

// 10,485,760 bytes; a file of exactly this size still passes.
constexpr uintmax_t kImageLimit = 10u << 20;
constexpr size_t kErrorBodyLimit = 1u << 20;
// Nothing wakes the turn when the stop flag is set, so a waiting turn looks at it at this
// interval.
constexpr auto kStopCheck = std::chrono::milliseconds(100);

using Wake = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

// What the HTTP client has delivered so far, shared with its callbacks.
struct Feed {
  // Room for one wake is enough: a poke sent while nobody waits is kept for the next receive, and
  // the reader then looks at the whole feed, however many pokes there were.
  explicit Feed(asio::any_io_executor ex) : wake(ex, 1) {}
  std::mutex m;
  bool head_seen = false;
  base::http::Response head;
  std::string pending;
  size_t dropped = 0;  // bytes past the current limit
  // Holds until the head is known; the error and stream readers then set their own, while a JSON
  // reply keeps this one.
  size_t limit = kMaxStreamLine + 1;
  // Empty while the request runs; then the final response or the transport error.
  std::optional<base::Result<base::http::Response>> done;
  // When the last piece (or the head) arrived; the request's start before.
  std::chrono::steady_clock::time_point last_arrival = std::chrono::steady_clock::now();
  Wake wake;

  // A full channel refuses the send, which loses nothing, as a wake is already waiting there.
  void poke() { wake.try_send(boost::system::error_code{}); }
};

// A null signal means that the turn cannot be stopped.
bool stopped(const TurnStop& stop) { return stop && stop->load(); }

// `more` is also the result of a plain timer tick, so it does not promise new bytes: the caller
// looks at the feed again and, if nothing has changed, waits again.
enum class Wait { more, stopped, silent };

// Waits for the next delivery, the stop signal, or the end of the time the
// service may stay silent (`idle` since the last thing it sent).
asio::awaitable<Wait> next_or_stop(std::shared_ptr<Feed> feed, TurnStop stop, std::chrono::milliseconds idle) {
  if (stopped(stop)) co_return Wait::stopped;
  const asio::any_io_executor here = co_await asio::this_coro::executor;
  asio::steady_timer timer(here, kStopCheck);
  auto woke = feed->wake.async_receive(asio::as_tuple(asio::use_awaitable));
  auto ticked = timer.async_wait(asio::as_tuple(asio::use_awaitable));
  // The first to complete cancels the other. as_tuple hands errors back as values, so the
  // cancelled side does not throw, and the outcome is not needed because the feed itself is looked
  // at next.
  auto either = co_await (std::move(woke) || std::move(ticked));
  (void)either;
  if (stopped(stop)) co_return Wait::stopped;
  std::lock_guard lock(feed->m);
  // A finished request is not silent, however long ago its last piece came; the caller still has
  // its result to read.
  if (!feed->done && std::chrono::steady_clock::now() - feed->last_arrival >= idle) co_return Wait::silent;
  co_return Wait::more;
}

base::Error interrupted() { return base::Error("Interrupted"); }

base::Error fell_silent(std::chrono::milliseconds idle) {
  // Whole seconds, rounded down: 2500 ms is reported as 2.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(idle).count();
  return base::Error(i18n_translate_fmt("Brindlow sent nothing for {seconds} seconds, so the turn was ended.",
                                        {{"seconds", std::to_string(seconds)}}));
}

// What a wait that did not bring more ends the turn with.
base::Error wait_error(Wait w, std::chrono::milliseconds idle) {
  return w == Wait::stopped ? interrupted() : fell_silent(idle);
}

std::string content_type_of(const base::http::Response& head) {
  const std::string v = head.header("content-type");
  // A value with control or non-ASCII bytes counts as no type at all, so a successful reply with
  // such a header is read as a stream.
  for (unsigned char c : v)
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return {};
  return base::ascii_lower(v);
}

std::string request_body(const ChatTurnInput& in, const std::vector<std::string>& images) {
  codec::Value body = codec::Value::object();
  body.set("agent_id", codec::Value(in.agent_id));
  body.set("stream", codec::Value(true));
  codec::Value message = codec::Value::object();
  message.set("role", codec::Value("user"));
  message.set("content", codec::Value(in.prompt));
  codec::Value messages = codec::Value::array();
  messages.push_back(std::move(message));
  body.set("messages", std::move(messages));
  // The key is left out when no image could be used, rather than sent as an empty list.
  if (!images.empty()) {
    codec::Value list = codec::Value::array();
    for (const auto& i : images) list.push_back(codec::Value(i));
    body.set("images", std::move(list));
  }
  auto text = codec::to_json(body);
  return text.ok() ? std::move(text).value() : std::string("{}");
}

}  // namespace

std::optional<std::string> image_data_url(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  // The type comes from the file name alone, in any case: "shot.PNG" gives "png". The content is
  // not looked at.
  const std::string ext = base::ascii_lower(std::string_view(name).substr(dot + 1));
  std::string media;
  if (ext == "png") media = "image/png";
  else if (ext == "jpg" || ext == "jpeg") media = "image/jpeg";
  else if (ext == "gif") media = "image/gif";
  else if (ext == "webp") media = "image/webp";
  else return std::nullopt;
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  // The size is checked before the file is opened, so an oversized one is not read into memory.
  if (ec || size > kImageLimit) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return "data:" + media + ";base64," + base::base64_encode(bytes.str());
}

asio::awaitable<base::Result<std::vector<CloudTurnOutput>>> brindlow_chat_turn(
    ChatTurnInput input, TurnStop stop, std::function<void(CloudTurnEvent)> events) {
  // A failure met while the turn was being prepared becomes its result before any client is built
  // or request sent.
  if (input.prepare_failure) co_return base::Error(*input.prepare_failure);
  auto got_client = brindlow_client_for_runs();
  if (!got_client.ok()) co_return std::move(got_client).error();
  BrindlowClient client = std::move(got_client).value();
  TurnSink sink;
  sink.send = std::move(events);
  const std::chrono::milliseconds idle = input.idle_limit;
  std::vector<ProducedFile> files;
  std::vector<std::string> images;
  // An image that gives no data URL is left out without failing the turn.
  for (const auto& p : input.image_paths)
    if (auto url = image_data_url(p)) images.push_back(std::move(*url));

  const asio::any_io_executor here = co_await asio::this_coro::executor;
  // Shared, because a callback may still run after the coroutine has returned; its own reference
  // keeps the feed alive.
  auto feed = std::make_shared<Feed>(here);
  base::http::Request req =
      client.stream_http.request("POST", brindlow_service_url(client, "/v1/chat/completions"));
  req.headers = {{"Authorization", "Bearer " + client.api_key},
                 {"Content-Type", "application/json"},
                 {"Accept", "text/event-stream"},
                 {"X-Brindlow-Session-Key", brindlow_session_key(input.session_name)}};
  req.body = request_body(input, images);
  req.on_body = [feed](const base::http::Response& head, std::string_view piece) {
    std::lock_guard lock(feed->m);
    feed->last_arrival = std::chrono::steady_clock::now();
    if (!feed->head_seen) {
      feed->head_seen = true;
      feed->head = head;
    }
    // The inner min keeps this from wrapping below zero when the limit has been lowered under what
    // is already held. With a limit of 12, 10 bytes pending and a piece of 5, room is 2: two bytes
    // are kept and three are counted as dropped.
    const size_t room = feed->limit - std::min(feed->limit, feed->pending.size());
    feed->pending.append(piece.substr(0, room));
    feed->dropped += piece.size() - std::min(piece.size(), room);
    feed->poke();
    return true;
  };
  const base::http::Client& http = client.stream_http.client;
  const uint64_t id = http.start(std::move(req), [feed](base::Result<base::http::Response> r) {
    std::lock_guard lock(feed->m);
    feed->done = std::move(r);
    feed->poke();
  });
  // Ends the request once the turn no longer reads it.
  struct Drop {
    // Refers into `client`, which is declared earlier in the coroutine and so is destroyed after
    // this guard.
    const base::http::Client& http;
    uint64_t id;
    ~Drop() { http.cancel(id); }
  } drop{http, id};

  // The reply head.
  base::http::Response head;
  for (;;) {
    {
      std::lock_guard lock(feed->m);
      // The head is copied at the first body piece. A reply without a body brings no piece, so its
      // head is taken from the finished response below.
      if (feed->head_seen) {
        head = feed->head;
        break;
      }
      if (feed->done) {
        if (!feed->done->ok()) co_return brindlow_send_error(client, feed->done->error());
        head = feed->done->value();
        break;
      }
    }
    const Wait w = co_await next_or_stop(feed, stop, idle);
    if (w != Wait::more) co_return wait_error(w, idle);
  }
  const std::string type = content_type_of(head);

  if (head.status < 200 || head.status > 299) {
    {
      std::lock_guard lock(feed->m);
      feed->limit = kErrorBodyLimit;
    }
    for (;;) {
      {
        std::lock_guard lock(feed->m);
        if (feed->done) {
          std::string body;
          // If the transfer itself failed, the body is left empty and the error is built from the
          // status alone.
          if (feed->done->ok()) body = utf8_lossy(feed->pending);
          co_return brindlow_api_error(static_cast<uint16_t>(head.status), body);
        }
      }
      // An error body that never ends must not hold the turn past a stop
      // or a silence: what came so far is the body.
      const Wait w = co_await next_or_stop(feed, stop, idle);
      if (w != Wait::more) {
        std::lock_guard lock(feed->m);
        co_return brindlow_api_error(static_cast<uint16_t>(head.status), utf8_lossy(feed->pending));
      }
    }
  }

  if (type.find("application/json") != std::string::npos) {
    for (;;) {
      // The text is taken under the lock but parsed after it is released, so parsing and the event
      // callback do not hold up the HTTP callbacks.
      std::optional<std::string> text;
      {
        std::lock_guard lock(feed->m);
        if (feed->done) {
          if (!feed->done->ok())
            co_return base::Error(feed->done->error()).context("failed reading Brindlow response");
          // A cut document cannot be parsed, so one dropped byte is enough to fail the reply.
          if (feed->dropped > 0)
            co_return base::Error("reply too long").context("failed reading Brindlow response");
          text = utf8_lossy(feed->pending);
        }
      }
      if (text) {
        auto handled = brindlow_json_reply(*text, files, sink);
        if (!handled.ok()) co_return std::move(handled).error();
        break;
      }
      const Wait w = co_await next_or_stop(feed, stop, idle);
      if (w != Wait::more) co_return wait_error(w, idle);
    }
  } else {
    {
      // The turn drains what arrives; the line buffer keeps the bound.
      std::lock_guard lock(feed->m);
      feed->limit = std::numeric_limits<size_t>::max();
    }
    StreamLines lines(kMaxStreamLine);
    std::optional<base::Error> failed;
    bool finished = false;
    // Returning false stops the feeding; `failed` or `finished` then tells the loop below why.
    auto on_line = [&](std::string line) {
      auto step = brindlow_stream_line(line, files, sink);
      if (!step.ok()) {
        failed = std::move(step).error();
        return false;
      }
      // A reply cut at its limit is complete: nothing more is read.
      if (*step == StreamStep::Done || sink.cut) {
        finished = true;
        return false;
      }
      return true;
    };
    for (;;) {
      std::string bytes;
      bool ended = false;
      std::optional<base::Error> transport;
      {
        std::lock_guard lock(feed->m);
        // The swap takes all that has come and leaves the buffer empty. The end is read under the
        // same lock, so when `ended` is set these bytes are the last.
        bytes.swap(feed->pending);
        if (feed->dropped == 0 && feed->done) {
          ended = true;
          if (!feed->done->ok()) transport = feed->done->error();
        }
        // Nothing is dropped while the line buffer stays within its limit.
        feed->dropped = 0;
      }
      if (!bytes.empty()) {
        auto fed = lines.feed(bytes, on_line);
        if (!fed.ok()) co_return std::move(fed).error();
        if (failed) co_return std::move(*failed);
        // Comes before the transport check, so a connection that breaks after the reply is
        // complete does not fail the turn.
        if (finished) break;
      }
      if (transport) co_return std::move(*transport).context("Brindlow stream interrupted");
      if (ended) {
        // A stream may end without a newline after its last line; that remainder is handled like
        // any other line.
        if (auto rest = lines.finish()) {
          auto step = brindlow_stream_line(*rest, files, sink);
          if (!step.ok()) co_return std::move(step).error();
        }
        break;
      }
      // More may have arrived while the lines were parsed, so the feed is looked at again before
      // waiting.
      if (!bytes.empty()) continue;
      const Wait w = co_await next_or_stop(feed, stop, idle);
      if (w != Wait::more) co_return wait_error(w, idle);
    }
  }
  // Ends the request before the files are stored, rather than when `drop` is destroyed after that.
  http.cancel(id);
  // The reply text goes along because images that are only linked in it are stored too.
  auto stored = co_await store_reply_files(std::move(files), std::move(sink.reply_text), client, input.thread_id);
  co_return stored;
}

}  // namespace mirvane::core
