#include "jovix/pkg/telegram/telegram.h"

#include "jovix_standin.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <limits>
#include <thread>

namespace jovix::telegram {
namespace {

namespace asio = boost::asio;
using mirvane::testing::JovixStandIn;
using nlohmann::json;

// The declared type decides when it is specific; an empty or generic one, such as
// application/octet-stream, leaves the choice to the file extension, so x.webp is still an image.
// A given name is kept unchanged, path included. An empty name becomes the field plus the
// extension for the type: photo and .jpg give photo.jpg, while text/plain adds no extension and
// leaves plain document.
TEST(TelegramUploads, KindExtensionAndMethod) {
  struct Case {
    std::string name, type;
    size_t size;
    std::string kind, method, field, file_name;
  };
  // 10 * 1048576 = 10485760 bytes, the largest image still planned as a photo. The first two rows
  // sit on either side of it: one byte more turns sendPhoto into sendDocument.
  const size_t kTen = 10u << 20;
  const std::vector<Case> cases = {
      {"a.png", "image/png", kTen, "image", "sendPhoto", "photo", "a.png"},
      {"a.png", "image/png", kTen + 1, "image", "sendDocument", "document", "a.png"},
      {"", "image/jpeg", 10, "image", "sendPhoto", "photo", "photo.jpg"},
      {"", "IMAGE/GIF", 10, "image", "sendDocument", "document", "document.gif"},
      {"x.gif", "", 10, "image", "sendPhoto", "photo", "x.gif"},  // only the type is checked for gif
      {"x.gif", "image/Gif", 10, "image", "sendDocument", "document", "x.gif"},
      {"", "text/plain", 10, "file", "sendDocument", "document", "document"},
      {"clip.MOV", "", 10, "video", "sendVideo", "video", "clip.MOV"},
      {"", "video/mp4; codecs=avc1", 10, "video", "sendVideo", "video", "video.mp4"},
      {"a.b/readme", "", 10, "file", "sendDocument", "document", "a.b/readme"},
      {"x.webp", "application/octet-stream", 10, "image", "sendPhoto", "photo", "x.webp"},
      {"", "application/pdf", 10, "file", "sendDocument", "document", "document.pdf"},
      {"noext", "", 10, "file", "sendDocument", "document", "noext"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + c.type + " " + std::to_string(c.size));
    // The kind takes no size, so the oversized a.png is still an image although it travels as a
    // document.
    EXPECT_EQ(kind(c.name, c.type), c.kind);
    const Upload up = plan_upload(c.name, c.type, c.size);
    EXPECT_EQ(up.method, c.method);
    EXPECT_EQ(up.field, c.field);
    EXPECT_EQ(up.file_name, c.file_name);
  }
  // Parameters after the semicolon, outer blanks and letter case are dropped before the lookup, so
  // this reads as image/jpeg. A type without a known extension gives an empty string, not an
  // error.
  EXPECT_EQ(ext_for(" IMAGE/JPEG ; q=1"), ".jpg");
  EXPECT_EQ(ext_for("image/webp"), ".webp");
  EXPECT_EQ(ext_for("image/svg+xml"), "");
}

TEST(TelegramErrors, ScrubAndRefusalTests) {
  // The token stands in both the cause and the added context, so scrubbing just the outermost text
  // would leave one copy behind.
  const mirvane::base::Error e =
      mirvane::base::Error("cause 1:tok").context("POST \"https://h/bot1:tok/getMe\"");
  EXPECT_EQ(scrub(e, "1:tok").full(), "POST \"https://h/bot<token>/getMe\": cause <token>");
  // The scrubbed error is flattened into a single text. With no cause chain left, nobody can walk
  // down to an inner message that still holds the token.
  EXPECT_TRUE(scrub(e, "1:tok").causes().empty());
  // An empty token means there is nothing to hide, and the error comes back equal to the one
  // passed in, causes included.
  EXPECT_EQ(scrub(e, ""), e);
  // Matches are replaced from left to right without overlap: aaaa holds two copies of aa here, not
  // three.
  EXPECT_EQ(scrub_text("aaaa", "aa"), "<token><token>");

  // A parse error needs both code 400 and the word parse in any letter case, so a 403 with the
  // same words does not count. Unauthorized goes by the code, and 404 counts along with 401.
  struct Case {
    int64_t code;
    std::string description;
    bool parse, unauthorized;
  };
  const std::vector<Case> cases = {
      {400, "Bad Request: can't parse entities: x", true, false},
      {400, "PARSE failure", true, false},
      {400, "Bad Request: chat not found", false, false},
      {403, "can't parse", false, false},
      {401, "Unauthorized", false, true},
      {404, "Not Found", false, true},
      {403, "Forbidden", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    Error err(Refusal{c.code, c.description, 0});
    EXPECT_EQ(err.text(), "telegram: " + std::to_string(c.code) + " " + c.description);
    EXPECT_EQ(is_parse_error(err), c.parse);
    EXPECT_EQ(is_unauthorized(err), c.unauthorized);
    // Wrapped in more context the refusal is still seen.
    Error wrapped = Error(Refusal{c.code, c.description, 0}).context("send");
    EXPECT_EQ(is_parse_error(wrapped), c.parse);
    EXPECT_EQ(is_unauthorized(wrapped), c.unauthorized);
  }
  // The check looks for a Refusal inside the error, not at its wording: a plain error with the
  // very same text is not recognised.
  EXPECT_FALSE(is_unauthorized(Error(mirvane::base::Error("telegram: 401 Unauthorized"))));
}

TEST(TelegramRecords, NamesIdsAndCredentials) {
  // The blank between first and last name appears only when both are set, so a lone last name has
  // no leading space.
  EXPECT_EQ(name(User{1, false, "Ann", "", ""}), "Ann");
  EXPECT_EQ(name(User{1, false, "Ann", "Lee", ""}), "Ann Lee");
  EXPECT_EQ(name(User{1, false, "", "Lee", ""}), "Lee");
  EXPECT_EQ(chat_id(-1001234567890), "-1001234567890");
  // The less-than sign is written as a JSON unicode escape, and an empty username leaves its key
  // out altogether. Stored text depends on both, so a change here alters what gets written.
  EXPECT_EQ(encode_credentials({"1:a<b", ""}), R"({"botToken":"1:a\u003cb"})");
  EXPECT_EQ(encode_credentials({"1:a", "bot"}), R"({"botToken":"1:a","username":"bot"})");
  // Decoding accepts the keys in any order and ignores unknown ones such as x.
  auto back = decode_credentials(R"({"username":"bot","botToken":"1:a","x":1})");
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->bot_token, "1:a");
  EXPECT_EQ(back->username, "bot");
  // An empty base selects the public Bot API address. The system executor is enough here, as only
  // strings are built and no request is started.
  EXPECT_EQ(Client(mirvane::base::http::Client(asio::system_executor()), "1:a", "").method_url("getMe"),
            "https://api.telegram.org/bot1:a/getMe");
  // All trailing slashes are stripped, not just one, so that joining the base with a path cannot
  // double them.
  EXPECT_EQ(Client(mirvane::base::http::Client(asio::system_executor()), "1:a", "http://h:1///").base_url(),
            "http://h:1");
}

// The client against the loopback stand-in of the Bot API; the client's
// context runs on its own thread.
class TelegramClient : public ::testing::Test {
 protected:
  static constexpr const char* kToken = "123456:TestToken_abc-XYZ";

  // The order matters. Dropping the guard and stopping the context make run() return even if a
  // coroutine is still waiting; the join then has to finish before the members go, because the
  // thread uses ioc_ and destroying a joinable std::thread terminates the process.
  ~TelegramClient() override {
    guard_.reset();
    ioc_.stop();
    thread_.join();
  }

  // Builds a new Client on each call over the shared http_. The extra slash makes the requests
  // also exercise the stripping of the base address. Passing another token acts as a different
  // bot.
  Client client(std::string token = kToken) const {
    return Client(http_, std::move(token), standin.base() + "/");
  }

  // Bridges the blocking test and the coroutine: op runs on the context's thread while the calling
  // thread waits on a future. Call it only from the test thread; from a coroutine on ioc_ it would
  // block the one thread that has to complete op.
  template <typename T>
  T run(asio::awaitable<T> op) {
    std::promise<T> done;
    auto got = done.get_future();
    // Spawning the lambda itself, not the awaitable it returns, lets co_spawn keep the closure
    // alive, and op lives in that closure. The promise can be captured by reference because run()
    // stays in get() until the value is set.
    asio::co_spawn(
        ioc_,
        [op = std::move(op), &done]() mutable -> asio::awaitable<void> {
          done.set_value(co_await std::move(op));
        },
        asio::detached);
    // 120 s is longer than the 50 s polls and the client's own 90 s, so a slow but working request
    // does not trip it.
    EXPECT_EQ(got.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    return got.get();
  }

  // Sees only calls made with kToken. With none recorded it gives a null value, so comparing its
  // args with an expected object fails as an ordinary mismatch instead of calling back() on an
  // empty array.
  json last_call(const std::string& route) const {
    json calls = standin.calls(route, kToken, 1);
    return calls.empty() ? json() : calls.back();
  }

  JovixStandIn standin{JovixStandIn::Upstream::telegram};
  asio::io_context ioc_;
  // Counts as outstanding work, so run() does not return while the context is idle between two
  // requests.
  asio::executor_work_guard<asio::io_context::executor_type> guard_ = asio::make_work_guard(ioc_);
  // Starts running as soon as it is constructed. Members are built in declaration order, so ioc_
  // and guard_ must stay above this line.
  std::thread thread_{[this] { ioc_.run(); }};
  mirvane::base::http::Client http_{ioc_.get_executor()};
};

TEST_F(TelegramClient, ReadsTheBotAndRemovesItsWebhook) {
  auto me = run(client().get_me());
  ASSERT_TRUE(me.ok()) << me.error().text();
  EXPECT_EQ(me->id, 123456);
  EXPECT_TRUE(me->is_bot);
  EXPECT_FALSE(me->username.empty());
  // A method without parameters still sends an empty JSON object.
  EXPECT_EQ(last_call("getMe")["args"], json::object());

  // While a webhook is set, polling is refused with 409. The same poll succeeding after
  // delete_webhook shows that the webhook is really gone, not merely that the call was answered.
  standin.control("bot", {{"token", kToken}, {"webhook", "https://example.invalid/hook"}});
  auto blocked = run(client().get_updates(0, std::chrono::seconds(0)));
  ASSERT_FALSE(blocked.ok());
  ASSERT_TRUE(blocked.error().refusal().has_value());
  EXPECT_EQ(blocked.error().refusal()->code, 409);
  auto removed = run(client().delete_webhook());
  ASSERT_TRUE(removed.ok()) << removed.error().text();
  // Pending updates are kept, so messages that came in under the webhook can still be polled
  // afterwards.
  EXPECT_EQ(last_call("deleteWebhook")["args"], json({{"drop_pending_updates", false}}));
  EXPECT_TRUE(run(client().get_updates(0, std::chrono::seconds(0))).ok());
}

TEST_F(TelegramClient, GetsUpdatesWithTheirMessages) {
  // Two messages of different shape wait before the first poll: a group text with a sender, then a
  // captioned one carrying a photo and a document.
  standin.control("message", {{"token", kToken},
                              {"chat_id", -100777},
                              {"from", {{"id", 55}, {"first_name", "Ann"}, {"is_bot", false}}},
                              {"text", "hello"}});
  standin.control("message",
                  {{"token", kToken},
                   {"chat_id", 55},
                   {"caption", "pic"},
                   {"photo", json::array({{{"data_b64", JovixStandIn::b64("small")}, {"width", 2}, {"height", 3}}})},
                   {"document", {{"data_b64", JovixStandIn::b64("doc")}, {"file_name", "a.pdf"},
                                 {"mime_type", "application/pdf"}}}});
  // The wait goes as whole seconds, fractions dropped.
  for (auto [wait, sent] : std::vector<std::pair<std::chrono::milliseconds, int>>{
           {std::chrono::seconds(25), 25}, {std::chrono::milliseconds(2900), 2},
           {std::chrono::milliseconds(999), 0}, {std::chrono::milliseconds(-5), 0}}) {
    // Offset 0 confirms nothing, so each pass of the loop gets the same two updates again.
    auto got = run(client().get_updates(0, wait));
    ASSERT_TRUE(got.ok()) << got.error().text();
    ASSERT_EQ(got->size(), 2u);
    // 2900 ms goes out as 2, while 999 ms and -5 ms both go out as 0, which asks for an immediate
    // answer.
    EXPECT_EQ(last_call("getUpdates")["args"],
              json({{"offset", 0}, {"timeout", sent}, {"allowed_updates", {"message"}}}));
  }
  auto got = run(client().get_updates(0, std::chrono::seconds(0)));
  ASSERT_TRUE(got.ok());
  const Update& first = (*got)[0];
  ASSERT_TRUE(first.message.has_value());
  EXPECT_EQ(first.message->chat.id, -100777);
  EXPECT_EQ(first.message->text, "hello");
  ASSERT_TRUE(first.message->from.has_value());
  EXPECT_EQ(name(*first.message->from), "Ann");
  const Update& second = (*got)[1];
  // Ids must rise in the order of the list, since confirming by offset relies on it.
  EXPECT_GT(second.update_id, first.update_id);
  ASSERT_TRUE(second.message.has_value());
  EXPECT_EQ(second.message->caption, "pic");
  ASSERT_EQ(second.message->photo.size(), 1u);
  EXPECT_EQ(second.message->photo[0].width, 2);
  ASSERT_TRUE(second.message->document.has_value());
  EXPECT_EQ(second.message->document->file_name, "a.pdf");
  // An attachment that was not sent stays an empty optional, not a default record.
  EXPECT_FALSE(second.message->video.has_value());

  // An offset past the first confirms it.
  auto rest = run(client().get_updates(second.update_id, std::chrono::seconds(0)));
  ASSERT_TRUE(rest.ok());
  ASSERT_EQ(rest->size(), 1u);
  EXPECT_EQ((*rest)[0].update_id, second.update_id);

  // The photo arrives through getFile and the file route.
  auto file = run(client().download(second.message->photo[0].file_id));
  ASSERT_TRUE(file.ok()) << file.error().text();
  EXPECT_EQ(file->data, "small");
  EXPECT_FALSE(file->name.empty());
  // The name is the last part of the server's file path, so it holds no directory.
  EXPECT_EQ(file->name.find('/'), std::string::npos);
}

TEST_F(TelegramClient, SendsTextTypingAndParseRefusals) {
  ASSERT_TRUE(run(client().send_text("42", "<b>hi</b>", "HTML")).ok());
  // The whole object is compared, so a new or missing parameter fails here. The chat id travels as
  // a string, and link previews are turned off.
  EXPECT_EQ(last_call("sendMessage")["args"],
            json({{"chat_id", "42"},
                  {"text", "<b>hi</b>"},
                  {"link_preview_options", {{"is_disabled", true}}},
                  {"parse_mode", "HTML"}}));
  ASSERT_TRUE(run(client().send_text("42", "plain <b", "")).ok());
  // An empty parse mode is left out of the request, not sent as an empty string.
  EXPECT_FALSE(last_call("sendMessage")["args"].contains("parse_mode"));

  // Both refusals below are 400, so the code alone cannot separate them. The unclosed tag must be
  // seen as a parse error and the unknown chat must not, or a caller reacting to bad markup would
  // also react to a wrong chat.
  auto refused = run(client().send_text("42", "<b>open", "HTML"));
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(is_parse_error(refused.error())) << refused.error().text();
  auto unknown_chat = run(client().send_text("not a chat", "x", ""));
  ASSERT_FALSE(unknown_chat.ok());
  EXPECT_FALSE(is_parse_error(unknown_chat.error()));
  EXPECT_EQ(unknown_chat.error().text(), "telegram: 400 Bad Request: chat not found");

  ASSERT_TRUE(run(client().send_typing("-5")).ok());
  EXPECT_EQ(last_call("sendChatAction")["args"], json({{"chat_id", "-5"}, {"action", "typing"}}));
}

TEST_F(TelegramClient, UploadsEachFileWithItsMethod) {
  struct Case {
    std::string data, name, type, route, field, file_name;
  };
  // Exactly 10485760 bytes, the photo limit. This string goes out as a photo, and with one more
  // byte as a document.
  const std::string ten(10u << 20, 'p');
  const std::vector<Case> cases = {
      {"\x89PNG\r\n\0x", "a.png", "image/png", "sendPhoto", "photo", "a.png"},
      {ten, "", "image/jpeg", "sendPhoto", "photo", "photo.jpg"},
      {ten + "p", "big.jpg", "image/jpeg", "sendDocument", "document", "big.jpg"},
      {"GIF89a", "", "IMAGE/GIF", "sendDocument", "document", "document.gif"},
      {"mp4", "", "video/mp4", "sendVideo", "video", "video.mp4"},
      {"text", "", "text/plain", "sendDocument", "document", "document"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.route + " " + c.file_name);
    auto sent = run(client().send_media("42", c.data, c.name, c.type));
    ASSERT_TRUE(sent.ok()) << sent.error().text();
    json call = last_call(c.route);
    EXPECT_EQ(call["args"]["chat_id"], "42");
    ASSERT_EQ(call["files"].size(), 1u);
    const json& f = call["files"][0];
    EXPECT_EQ(f["field"], c.field);
    EXPECT_EQ(f["filename"], c.file_name);
    // The part's content type is fixed. The type given to send_media only steers the method, the
    // field and a missing file name.
    EXPECT_EQ(f["content_type"], "application/octet-stream");
    EXPECT_EQ(f["size"], c.data.size());
    // Small bodies are compared byte for byte; the 10 MiB ones by size alone.
    if (c.data.size() < 100) {
      EXPECT_EQ(JovixStandIn::unb64(f["data_b64"].get<std::string>()), c.data);
    }
  }
}

TEST_F(TelegramClient, DownloadsFilesWithinTheLimit) {
  auto add = [&](json body) {
    body["token"] = kToken;
    return standin.control("file", body)["file_id"].get<std::string>();
  };
  // 20971520 bytes, itself still allowed. The at_limit and over entries only declare their sizes
  // and hold a single byte, so they test the check on the size reported by getFile.
  const int64_t limit = 20 * 1024 * 1024;
  // The blank, hash and question mark must be escaped in the file address, or the path would end
  // early at a fragment or query. The returned name still shows them as they were.
  auto named = add({{"data_b64", JovixStandIn::b64("bytes")}, {"file_path", "documents/a b#?.txt"}});
  auto at_limit = add({{"data_b64", JovixStandIn::b64("x")}, {"file_path", "d/at"}, {"file_size", limit}});
  auto over = add({{"data_b64", JovixStandIn::b64("x")}, {"file_path", "d/over"}, {"file_size", limit + 1}});
  auto no_path = add({{"data_b64", JovixStandIn::b64("x")}, {"no_path", true}});
  // Declares 10 bytes but delivers 20971521, so the check on the declared size lets it through and
  // the limit on the received body has to stop it.
  auto delivered_over = add({{"data_b64", JovixStandIn::b64(std::string(limit + 1, 'd'))},
                             {"file_path", "d/huge"}, {"file_size", 10}});

  auto got = run(client().download(named));
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_EQ(got->data, "bytes");
  EXPECT_EQ(got->name, "a b#?.txt");
  EXPECT_EQ(last_call("getFile")["args"], json({{"file_id", named}}));

  got = run(client().download(at_limit));
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_EQ(got->name, "at");

  // Taken after the successful downloads, so an unchanged count later proves that both refusals
  // came from the getFile answer alone.
  const size_t file_calls = standin.calls("file", kToken).size();
  struct Case {
    std::string id, error;
  };
  for (const auto& c : std::vector<Case>{{over, "telegram: file too big"},
                                         {no_path, "telegram: file has no path (too big?)"}}) {
    auto refused = run(client().download(c.id));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text(), c.error);
  }
  EXPECT_EQ(standin.calls("file", kToken).size(), file_calls);  // no file request made

  auto huge = run(client().download(delivered_over));
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error().text(), "telegram: file too big");

  // Only the file route fails. getFile still answers, so the error carries the HTTP status of the
  // second step.
  standin.fail({{"route", "file"}, {"kind", "raw"}, {"raw", "gone"}, {"status", 404}});
  auto missing = run(client().download(named));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "telegram: download http 404");

  // Here getFile itself refuses, and the API's own description comes through instead of a download
  // status.
  auto bad_id = run(client().download("nope"));
  ASSERT_FALSE(bad_id.ok());
  EXPECT_EQ(bad_id.error().text(), "telegram: 400 Bad Request: invalid file_id");
}

TEST_F(TelegramClient, ADownloadEndsWithinItsWholeLimit) {
  auto id = standin.control("file", {{"token", kToken},
                                     {"data_b64", JovixStandIn::b64("late")},
                                     {"file_path", "d/late"}})["file_id"].get<std::string>();
  // The file request hangs far longer than the limit given for the whole
  // download, which ends it (well before the client's own 90 s).
  standin.fail({{"route", "file"}, {"kind", "hang"}, {"seconds", 600}});
  const auto started = std::chrono::steady_clock::now();
  auto late = run(client().download(id, std::chrono::seconds(2)));
  const auto took = std::chrono::steady_clock::now() - started;
  // Placed before the assertions because a failing ASSERT leaves the test at once and would skip
  // it.
  standin.control("release");
  ASSERT_FALSE(late.ok());
  // Far above the 2 s limit to allow for slow machines, yet below the client's 90 s and the 600 s
  // hang, so neither of those can be what ended the download.
  EXPECT_LT(took, std::chrono::seconds(60));
  EXPECT_EQ(late.error().text().find(kToken), std::string::npos) << late.error().text();
  // A limit already spent makes no request at all.
  const size_t calls = standin.calls("getFile", kToken).size();
  auto spent = run(client().download(id, std::chrono::milliseconds(0)));
  ASSERT_FALSE(spent.ok());
  EXPECT_EQ(spent.error().text(), "telegram: download: deadline exceeded");
  EXPECT_EQ(standin.calls("getFile", kToken).size(), calls);
}

TEST_F(TelegramClient, ErrorEnvelopesAndBadReplies) {
  const std::string token = kToken;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case {
    std::string name;
    json fault;
    std::string text;          // the error's text
    int64_t code = 0;          // the refusal, when there is one
    int64_t retry_after = 0;
  };
  // The envelope's ok flag and error_code outrank the HTTP status, which shows up in the text only
  // when no envelope can be read. The retry_after values are clamped to the int64 range from zero:
  // 99999999999999999999 and 1e300 become kMax, and -3 becomes 0.
  const std::vector<Case> cases = {
      {"rate limit",
       {{"body", {{"ok", false}, {"error_code", 429}, {"description", "Too Many Requests: retry after 7"},
                  {"parameters", {{"retry_after", 7}}}}}},
       "telegram: 429 Too Many Requests: retry after 7", 429, 7},
      {"retry_after past int64",
       {{"raw", R"({"ok":false,"error_code":429,"description":"slow","parameters":{"retry_after":99999999999999999999}})"},
        {"status", 429}},
       "telegram: 429 slow", 429, kMax},
      {"retry_after as a huge float",
       {{"raw", R"({"ok":false,"error_code":429,"description":"slow","parameters":{"retry_after":1e300}})"},
        {"status", 429}},
       "telegram: 429 slow", 429, kMax},
      {"negative retry_after",
       {{"raw", R"({"ok":false,"error_code":429,"description":"slow","parameters":{"retry_after":-3}})"},
        {"status", 429}},
       "telegram: 429 slow", 429, 0},
      {"the envelope decides over the status",
       {{"body", {{"ok", false}, {"error_code", 400}, {"description", "Bad Request"}}}, {"status", 200}},
       "telegram: 400 Bad Request", 400, 0},
      {"a description holding the token",
       {{"body", {{"ok", false}, {"error_code", 400}, {"description", "bad token " + token}}}},
       "telegram: 400 bad token <token>", 400, 0},
      {"not json", {{"kind", "raw"}, {"raw", "<html>bad gateway</html>"}, {"status", 502}},
       "telegram: http 502: bad reply"},
      {"json but no object", {{"kind", "raw"}, {"raw", "[true]"}, {"status", 200}},
       "telegram: http 200: bad reply"},
      {"wrong field type", {{"kind", "raw"}, {"raw", R"({"ok":"yes"})"}, {"status", 200}},
       "telegram: http 200: bad reply"},
      {"empty body", {{"kind", "raw"}, {"raw", ""}, {"status", 500}}, "telegram: http 500: bad reply"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json fault = c.fault;
    fault["route"] = "getMe";
    standin.fail(fault);
    auto got = run(client().get_me());
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().text(), c.text);
    // A zero code marks the rows whose reply was no readable envelope. Those must carry no
    // refusal, so callers do not mistake a broken gateway for an answer from the API.
    if (c.code) {
      ASSERT_TRUE(got.error().refusal().has_value());
      EXPECT_EQ(got.error().refusal()->code, c.code);
      EXPECT_EQ(got.error().refusal()->retry_after, c.retry_after);
    } else {
      EXPECT_FALSE(got.error().refusal().has_value());
    }
  }

  // A success whose result does not fit the record: the decoding error.
  standin.fail({{"route", "getMe"}, {"body", {{"ok", true}, {"result", "text"}}}});
  auto misfit = run(client().get_me());
  ASSERT_FALSE(misfit.ok());
  EXPECT_FALSE(misfit.error().refusal().has_value());
  // The envelope was read correctly and only its result did not fit, so this must stay distinct
  // from an unreadable reply.
  EXPECT_EQ(misfit.error().text().find("bad reply"), std::string::npos);

  // A success answered with an error status still succeeds.
  standin.fail({{"route", "sendChatAction"}, {"body", {{"ok", true}, {"result", true}}}, {"status", 500}});
  EXPECT_TRUE(run(client().send_typing("1")).ok());
}

TEST_F(TelegramClient, TokensNeverShowInErrors) {
  // Revoked and unknown tokens are refusals the callers recognise.
  standin.control("bot", {{"token", kToken}, {"revoked", true}});
  auto revoked = run(client().get_me());
  ASSERT_FALSE(revoked.ok());
  EXPECT_TRUE(is_unauthorized(revoked.error())) << revoked.error().text();
  auto unknown = run(client("not-a-token").get_me());
  ASSERT_FALSE(unknown.ok());
  EXPECT_TRUE(is_unauthorized(unknown.error())) << unknown.error().text();
  // Lifts the revocation so that the transport faults below hit a bot that would otherwise answer.
  standin.control("bot", {{"token", kToken}, {"revoked", false}});

  // Transport failures name the request address, with the token scrubbed.
  // (curl tries a dead kept-alive connection once more on a fresh one)
  for (const json& fault : {json({{"route", "getMe"}, {"kind", "close"}, {"times", 2}}),
                            json({{"route", "getMe"}, {"kind", "cut"}, {"raw", std::string(4000, 'r')}})}) {
    SCOPED_TRACE(fault.dump());
    standin.fail(fault);
    auto got = run(client().get_me());
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().text().find(kToken), std::string::npos) << got.error().text();
    // The placeholder must be present as well: the address stays in the message for diagnosis,
    // with just the token replaced.
    EXPECT_NE(got.error().text().find("/bot<token>/getMe"), std::string::npos) << got.error().text();
  }
  // The IPv6 bracket is never closed, so the address itself is invalid. That error path must hide
  // the token too.
  Client malformed(http_, kToken, "http://[::1");
  auto got = run(malformed.send_text("1", "x", ""));
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text().find(kToken), std::string::npos) << got.error().text();
}

TEST_F(TelegramClient, ManyBotsLongPollAtOnceOnOneThread) {
  constexpr int kBots = 50;
  // Sized once up front, so no promise moves while a coroutine holds a reference to the vector.
  std::vector<std::promise<Result<std::vector<Update>>>> done(kBots);
  std::vector<std::future<Result<std::vector<Update>>>> got;
  for (int i = 0; i < kBots; ++i) {
    got.push_back(done[i].get_future());
    // The index is captured by value because the loop moves on before the coroutine runs. The
    // client lives in the coroutine's frame and so outlasts the poll it awaits.
    asio::co_spawn(
        ioc_,
        [this, i, &done]() -> asio::awaitable<void> {
          Client c = client(std::to_string(1000 + i) + ":bot");
          done[i].set_value(co_await c.get_updates(0, std::chrono::seconds(50)));
        },
        asio::detached);
  }
  // Passes only when all 50 polls are open together. They share one thread, so a call that blocked
  // it would keep the rest from ever starting.
  ASSERT_TRUE(standin.wait_polling("getUpdates", kBots));
  for (int i = 0; i < kBots; ++i)
    standin.control("message", {{"token", std::to_string(1000 + i) + ":bot"},
                                {"text", "to " + std::to_string(i)}});
  for (int i = 0; i < kBots; ++i) {
    ASSERT_EQ(got[i].wait_for(std::chrono::seconds(120)), std::future_status::ready);
    auto updates = got[i].get();
    ASSERT_TRUE(updates.ok()) << updates.error().text();
    ASSERT_EQ(updates->size(), 1u);
    ASSERT_TRUE((*updates)[0].message.has_value());
    // Each token has its own queue, so bot 7 must get exactly one update, reading "to 7". A mix-up
    // between concurrent requests would show here.
    EXPECT_EQ((*updates)[0].message->text, "to " + std::to_string(i));
  }
}

TEST_F(TelegramClient, CancellingTheCallerEndsALongPoll) {
  asio::cancellation_signal signal;
  std::promise<Result<std::vector<Update>>> done;
  auto got = done.get_future();
  auto c = client();
  asio::co_spawn(
      ioc_,
      [&]() -> asio::awaitable<void> {
        done.set_value(co_await c.get_updates(0, std::chrono::seconds(50)));
      },
      asio::bind_cancellation_slot(signal.slot(), asio::detached));
  // The poll must have reached the server first, or the signal could fire before there is a
  // request to cancel.
  ASSERT_TRUE(standin.wait_polling("getUpdates"));
  // A cancellation_signal is not thread-safe, so it is emitted on the thread that runs the
  // coroutine, not from the test thread.
  asio::post(ioc_, [&] { signal.emit(asio::cancellation_type::terminal); });
  ASSERT_EQ(got.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  auto result = got.get();
  ASSERT_FALSE(result.ok());
  // The 60 s wait above is longer than the 50 s poll, so this text is what shows that the signal
  // ended it.
  EXPECT_NE(result.error().text().find("request cancelled"), std::string::npos) << result.error().text();
  EXPECT_EQ(result.error().text().find(kToken), std::string::npos);
}

}  // namespace
}  // namespace jovix::telegram
