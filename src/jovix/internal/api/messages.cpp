/*
 * Sends an app's messages and typing signals to a chat on WeChat or Telegram. A message request is
 * parsed and checked first and its files are brought into memory; only then does sender() look up
 * the account, open its credentials and build a ChatSender, a set of closures bound to that one
 * chat. The handler sends the text in pieces and then the files, in order. The first failure that
 * is not made good ends the request with 502, and what went out before it stays sent. The
 * request's stop token goes along to the store and to each upstream call.
 */
#include "jovix/internal/api/messages.h"

#include "base/base64.h"
#include "base/utf8.h"
#include "jovix/internal/api/fields.h"
#include "jovix/internal/api/upstream.h"
#include "base/diag.h"
#include "jovix/pkg/ilink/client.h"
#include "jovix/pkg/ilink/markdown.h"
#include "jovix/pkg/imtext/text.h"
#include "jovix/pkg/telegram/format.h"
#include "jovix/pkg/telegram/telegram.h"

#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace jovix::api {

namespace {

using namespace std::chrono_literals;

// Gap before the single repeat of a failed file.
constexpr auto kMediaRetryWait = 2s;

Response bad_request(std::string message) {
  return error_response(400, "invalid_request", message);
}

Response upstream_error(std::string message) {
  return error_response(502, "upstream_error", message);
}

Response internal_error(const Request& req, const mirvane::base::Error& e) {
  return Server::server_error(e, req);
}

bool blank(std::string_view s) { return mirvane::base::trim_unicode_space(s).empty(); }

// An attachment with its bytes in memory, whether it came from the store or inline in the request.
// An inline one may have an empty name and type.
struct File {
  std::string data;
  std::string filename;
  std::string content_type;
};

// What one chat of one account can be sent; each operation answers with
// the channel's error text on failure.
struct ChatSender {
  // Takes the text and its format, and gives the number of messages sent beside the error. The
  // number counts on failure too: a long text may break off after some of its pieces have gone
  // out.
  std::function<std::pair<int, std::optional<std::string>>(const std::string&, const std::string&)>
      text;
  // For this and typing, an empty result means success.
  std::function<std::optional<std::string>(const File&)> media;
  std::function<std::optional<std::string>()> typing;
  // Whether send_message() may try a failed file a second time.
  bool retry_media = false;
};

// Either `sender` is set, or `refusal` is the response to return. Callers must test `sender`
// first, as `refusal` is just a default response when there is one.
struct Resolved {
  std::optional<ChatSender> sender;
  Response refusal;
};

// One instance serves both routes and all their requests. It holds only references and changes
// none of its own members, so what belongs to a single request lives in the ChatSender. The
// config, store and box must outlive it.
class Routes {
 public:
  Routes(const Config& cfg, store::Store& st, const secret::Box& box)
      : cfg_(cfg), st_(st), box_(box) {}

  Response send_message(Request& req, const store::App& app);
  Response send_typing(Request& req, const store::App& app);

 private:
  Resolved sender(Request& req, const store::App& app, const std::string& account_id,
                  const std::string& chat_id);
  Resolved wechat(Request& req, const store::Account& account, const std::string& plain,
                  const std::string& chat_id);
  Resolved telegram(Request& req, const store::Account& account, const std::string& plain,
                    const std::string& chat_id);

  const Config& cfg_;
  store::Store& st_;
  const secret::Box& box_;
};

Resolved refused(Response r) {
  Resolved out;
  out.refusal = std::move(r);
  return out;
}

// The lookup goes by app id as well as account id, so an app reaches only its own accounts. The
// status is checked before the credentials are opened, so an inactive account gets its 409 without
// any unsealing. The channel then picks the builder.
Resolved Routes::sender(Request& req, const store::App& app, const std::string& account_id,
                        const std::string& chat_id) {
  if (account_id.empty()) return refused(bad_request("accountId is required"));
  auto account = st_.get_app_account(req.stop, app.id, account_id);
  if (!account.ok()) return refused(Server::server_error(account.error(), req));
  if (account->status != "active") {
    return refused(error_response(
        409, "account_inactive",
        fmt::format("account is {}; the owner must connect it again", account->status)));
  }
  auto plain = box_.open(account->credentials);
  if (!plain.ok()) return refused(internal_error(req, plain.error().context("open credentials")));
  if (account->channel == "wechat") return wechat(req, *account, *plain, chat_id);
  if (account->channel == "telegram") return telegram(req, *account, *plain, chat_id);
  return refused(bad_request(fmt::format("unsupported channel {}", account->channel)));
}

// Builds the three WeChat operations. They are called after this function has returned, so they
// hold copies of what they use; `[=]` copies the string behind the `chat_id` reference too.
Resolved Routes::wechat(Request& req, const store::Account& account, const std::string& plain,
                        const std::string& chat_id) {
  auto creds = ilink::parse_credentials(plain);
  if (!creds.ok()) return refused(internal_error(req, creds.error().context("wechat credentials")));
  // Read once here; every text, file and typing call built below uses this same token.
  auto context = st_.chat_token(req.stop, account.id, chat_id);
  if (!context.ok()) return refused(internal_error(req, context.error()));
  const ilink::Client::Addresses addresses{cfg_.ilink_base_url, cfg_.cdn_base_url};
  const ilink::Credentials bot = *creds;
  const std::stop_token stop = req.stop;
  const std::string token = *context;

  // Each call runs on an HTTP client of its own, with a fresh UIN.
  auto with_client = [bot, addresses](mirvane::base::http::Client http) {
    return ilink::Client::create(http, bot, addresses);
  };

  ChatSender s;
  s.text = [=](const std::string& text, const std::string& format)
      -> std::pair<int, std::optional<std::string>> {
    const std::string shaped = wechat_text(text, format);
    // When removing the markup leaves nothing, the bubble is skipped and counts as 0 instead of
    // failing. A request can therefore succeed with `sent` at 0.
    if (blank(shaped)) return {0, std::nullopt};
    // The coroutine uses locals by reference, so run_upstream() must not return before it has
    // finished. Client creation can fail as well, and its error then takes the same path as a
    // failed send.
    auto sent = run_upstream(stop, [&](mirvane::base::http::Client http)
                                       -> boost::asio::awaitable<mirvane::base::Status> {
      auto c = with_client(http);
      if (!c.ok()) co_return std::move(c).error();
      co_return co_await c->send_text(chat_id, token, shaped);
    });
    // An empty result means that no status came back at all, so there is no channel error to pass
    // on and a fixed text takes its place.
    if (!sent) return {0, "wechat send failed"};
    if (!sent->ok()) return {0, sent->error().full()};
    return {1, std::nullopt};
  };
  s.media = [=](const File& f) -> std::optional<std::string> {
    auto sent = run_upstream(stop, [&](mirvane::base::http::Client http)
                                       -> boost::asio::awaitable<mirvane::base::Status> {
      auto c = with_client(http);
      if (!c.ok()) co_return std::move(c).error();
      co_return co_await c->send_media(chat_id, token, f.filename, f.data, f.content_type);
    });
    if (!sent) return "wechat send failed";
    if (!sent->ok()) return sent->error().full();
    return std::nullopt;
  };
  s.typing = [=]() -> std::optional<std::string> {
    auto sent = run_upstream(stop, [&](mirvane::base::http::Client http)
                                       -> boost::asio::awaitable<mirvane::base::Status> {
      auto c = with_client(http);
      if (!c.ok()) co_return std::move(c).error();
      co_return co_await c->send_typing(chat_id, token);
    });
    if (!sent) return "wechat typing failed";
    if (!sent->ok()) return sent->error().full();
    return std::nullopt;
  };
  // A failed file is reported at once here, without the second try that Telegram gets.
  s.retry_media = false;
  Resolved out;
  out.sender = std::move(s);
  return out;
}

// Builds the three Telegram operations. Credentials that cannot be decoded and ones with an empty
// token get the same server error. The account goes unused, since the bot token and chat id are
// all a call needs.
Resolved Routes::telegram(Request& req, const store::Account&, const std::string& plain,
                          const std::string& chat_id) {
  auto creds = telegram::decode_credentials(plain);
  if (!creds.ok() || creds->bot_token.empty())
    return refused(internal_error(req, mirvane::base::Error("bad telegram credentials")));
  const std::string token = creds->bot_token;
  const std::string base = cfg_.telegram_base_url;
  const std::stop_token stop = req.stop;

  // One Bot API call on a client of its own; the error text, if any.
  auto call = [=](auto&& op) -> std::optional<std::string> {
    // The client lives in the coroutine's frame, so it is still there while the awaited `op` runs
    // on it.
    auto r = run_upstream(stop, [&](mirvane::base::http::Client http)
                                    -> boost::asio::awaitable<telegram::Result<void>> {
      telegram::Client c(http, token, base);
      co_return co_await op(c);
    });
    if (!r) return "telegram call failed";
    if (!r->ok()) return r->error().text();
    return std::nullopt;
  };
  // The same, telling a refusal of the HTML apart.
  auto send_text = [=](const std::string& text, const std::string& mode, bool& parse_refused)
      -> std::optional<std::string> {
    // Cleared first, so it also reads false when the call yields no result.
    parse_refused = false;
    auto r = run_upstream(stop, [&](mirvane::base::http::Client http)
                                    -> boost::asio::awaitable<telegram::Result<void>> {
      telegram::Client c(http, token, base);
      co_return co_await c.send_text(chat_id, text, mode);
    });
    if (!r) return "telegram call failed";
    if (!r->ok()) {
      parse_refused = telegram::is_parse_error(r->error());
      return r->error().text();
    }
    return std::nullopt;
  };

  ChatSender s;
  // The source is cut into pieces before each is turned into HTML, so no tag is split between two
  // messages and each piece can fall back to bare text by itself. Tables are flattened before the
  // cut, while they are still whole. A plain text skips both conversions and goes out with an
  // empty mode.
  s.text = [=](const std::string& text, const std::string& format)
      -> std::pair<int, std::optional<std::string>> {
    const bool plain_text = format == "plain";
    const std::string source = plain_text ? text : imtext::flatten_tables(text);
    int sent = 0;
    for (const auto& piece : telegram::chunks(source)) {
      bool parse_refused = false;
      std::optional<std::string> err;
      if (plain_text) {
        err = send_text(piece, "", parse_refused);
      } else {
        err = send_text(telegram::html(piece), "HTML", parse_refused);
        // Only a refusal of the markup leads to a second send. Telegram did not deliver the
        // refused piece, so repeating it makes no duplicate. Other errors end the text here.
        if (err && parse_refused) err = send_text(ilink::strip_markdown(piece), "", parse_refused);
      }
      // Later pieces are dropped so that the chat gets no text with a gap. If the third of four
      // fails, the result is 2 and the error.
      if (err) return {sent, err};
      ++sent;
    }
    return {sent, std::nullopt};
  };
  s.media = [=](const File& f) {
    return call([&](const telegram::Client& c) {
      return c.send_media(chat_id, f.data, f.filename, f.content_type);
    });
  };
  s.typing = [=]() {
    return call([&](const telegram::Client& c) { return c.send_typing(chat_id); });
  };
  s.retry_media = true;
  Resolved out;
  out.sender = std::move(s);
  return out;
}

// Answers with the number of text messages and files sent. Everything in the body is checked
// before the first send, because a message that has gone out is not taken back.
Response Routes::send_message(Request& req, const store::App& app) {
  auto decoded = decode_body(req.body);
  if (!decoded.value) return std::move(decoded.error);
  const auto& body = *decoded.value;
  // Wrongly typed fields are noted by `f` and asked for only after the media list has been read,
  // so a fault in the list is reported first.
  BodyFields f(body);
  std::string account_id, chat_id, text, format;
  f.text("accountId", account_id);
  f.text("chatId", chat_id);
  f.text("text", text);
  f.text("format", format);
  struct Item {
    std::string media_id, data, filename, content_type;
  };
  std::vector<Item> items;
  // A null list counts as absent. A null item is let through as an empty one and refused further
  // down for having neither mediaId nor data.
  if (body.is_object() && body.contains("media") && !body["media"].is_null()) {
    const auto& list = body["media"];
    if (!list.is_array()) return bad_request("invalid JSON body: field media must be a list");
    for (const auto& m : list) {
      if (!m.is_object() && !m.is_null())
        return bad_request("invalid JSON body: each media item must be an object");
      Item it;
      if (m.is_object()) {
        BodyFields mf(m);
        mf.text("mediaId", it.media_id);
        mf.text("data", it.data);
        mf.text("filename", it.filename);
        mf.text("contentType", it.content_type);
        if (auto r = mf.refusal()) return std::move(*r);
      }
      items.push_back(std::move(it));
    }
  }
  if (auto r = f.refusal()) return std::move(*r);

  if (chat_id.empty() || (blank(text) && items.empty()))
    return bad_request("chatId and text or media are required");
  // Both limits are checked before any file is loaded or decoded, so an oversized request costs no
  // store reads.
  if (count_chars(text) > kMaxTextChars) return bad_request("text is too long");
  if (items.size() > kMaxAttachments) return bad_request("at most 10 attachments per message");

  std::vector<File> files;
  for (auto& it : items) {
    File file;
    // A mediaId wins when data is given as well. A name or type in the request replaces the stored
    // one: a file stored as `a.png` and sent with filename `b.png` goes out as `b.png`, and
    // without a filename stays `a.png`.
    if (!it.media_id.empty()) {
      auto m = st_.get_media(req.stop, app.id, it.media_id);
      if (!m.ok()) return bad_request(fmt::format("unknown or expired mediaId {}", it.media_id));
      file.data = std::move(m->data);
      file.filename = it.filename.empty() ? m->filename : it.filename;
      file.content_type = it.content_type.empty() ? m->content_type : it.content_type;
    } else {
      if (it.data.empty()) return bad_request("each media item needs mediaId or data");
      auto bytes = mirvane::base::base64_decode(it.data);
      // The size is that of the decoded bytes, not of the base64 text, which is about a third
      // longer.
      if (!bytes || bytes->empty() || bytes->size() > kMaxAttachmentBytes)
        return bad_request("media data must be base64, 1 byte – 25 MiB");
      file.data = std::move(*bytes);
      file.filename = it.filename;
      file.content_type = it.content_type;
    }
    files.push_back(std::move(file));
  }

  // Comes after the files, so a bad attachment is refused before any credentials are opened. It
  // also rejects an empty accountId, which is why that is not tested above.
  auto resolved = sender(req, app, account_id, chat_id);
  if (!resolved.sender) return std::move(resolved.refusal);
  const ChatSender& s = *resolved.sender;

  std::int64_t sent = 0;
  for (const auto& bubble : imtext::split(text)) {
    auto [n, err] = s.text(bubble, format);
    // Added before the error is looked at, so the log counts a partly sent bubble: one message
    // from the first bubble and two pieces of a failing second are logged as 3.
    sent += n;
    if (err) {
      mirvane::base::diag_warn("send text failed",
                 {{"app", app.id}, {"account", account_id}, {"sent", sent}, {"error", *err}});
      return upstream_error(*err);
    }
  }
  for (const auto& file : files) {
    // Taken before the first try, so the logged time of a repeated file includes the wait and both
    // tries.
    const auto started = std::chrono::steady_clock::now();
    auto err = s.media(file);
    if (err && s.retry_media && !req.stop.stop_requested()) {
      mirvane::base::diag_warn("send media failed, retrying",
                 {{"app", app.id}, {"account", account_id}, {"filename", file.filename},
                  {"bytes", static_cast<std::int64_t>(file.data.size())}, {"error", *err}});
      // When the pause is cut short by a stop, `err` keeps the first failure and the request ends
      // with it below.
      if (pause(req.stop, kMediaRetryWait)) err = s.media(file);
    }
    if (err) {
      mirvane::base::diag_warn("send media failed",
                 {{"app", app.id}, {"account", account_id}, {"filename", file.filename},
                  {"bytes", static_cast<std::int64_t>(file.data.size())}, {"sent", sent},
                  {"error", *err}});
      return upstream_error(*err);
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    mirvane::base::diag("media sent", {{"app", app.id}, {"account", account_id}, {"filename", file.filename},
                              {"bytes", static_cast<std::int64_t>(file.data.size())},
                              {"took", std::to_string(took.count()) + "ms"}});
    // Files share the count with text: two text messages and one file give 3.
    ++sent;
  }
  return json_response(200, nlohmann::json{{"ok", true}, {"sent", sent}});
}

// Needs only the account and the chat; an empty accountId is left to sender(), as for messages.
Response Routes::send_typing(Request& req, const store::App& app) {
  auto decoded = decode_body(req.body);
  if (!decoded.value) return std::move(decoded.error);
  BodyFields f(*decoded.value);
  std::string account_id, chat_id;
  f.text("accountId", account_id);
  f.text("chatId", chat_id);
  if (auto r = f.refusal()) return std::move(*r);
  if (chat_id.empty()) return bad_request("chatId is required");
  auto resolved = sender(req, app, account_id, chat_id);
  if (!resolved.sender) return std::move(resolved.refusal);
  if (auto err = resolved.sender->typing()) return upstream_error(*err);
  return json_response(200, nlohmann::json{{"ok", true}});
}

}  // namespace

// Tables are flattened first, while the markup that shows them is still in the text. Only `plain`
// leaves the text untouched; an empty or unknown format is treated as markdown.
std::string wechat_text(std::string_view text, std::string_view format) {
  if (format == "plain") return std::string(text);
  return ilink::strip_markdown(imtext::flatten_tables(text));
}

// Both handlers share ownership of the Routes object, so it lives as long as either of them. The
// store and box are only referenced and must outlive the server's use of these routes.
void add_message_routes(Server& server, store::Store& st, const secret::Box& box) {
  auto routes = std::make_shared<Routes>(server.config(), st, box);
  // Both wait on WeChat or Telegram.
  server.add_app_route(
      "POST", "/v1/messages", kMessageBodyLimit,
      [routes](Request& r, const store::App& app) { return routes->send_message(r, app); },
      Work::held);
  server.add_app_route(
      "POST", "/v1/typing", kTypingBodyLimit,
      [routes](Request& r, const store::App& app) { return routes->send_typing(r, app); },
      Work::held);
}

}  // namespace jovix::api
