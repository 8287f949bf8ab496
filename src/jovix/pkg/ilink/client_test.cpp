// The iLink client against the loopback stand-in of the iLink API and its
// CDN (tests/fixtures/jovix_standins/ilink.py).
#include "jovix/pkg/ilink/client.h"

#include "base/base64.h"
#include "jovix_standin.h"
#include "jovix/pkg/ilink/media.h"
#include "jovix/pkg/ilink/media_crypto.h"
#include "jovix/pkg/ilink/test_pictures.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace jovix::ilink {
namespace {

namespace asio = boost::asio;
using mirvane::testing::JovixStandIn;
using nlohmann::json;

// Runs the iLink client against a local HTTP service and checks both what each operation returns
// and what the service recorded. A test scripts the service with `control` (its state) or `fail`
// (a fault on one route), runs a client coroutine on the fixture's background thread while the
// test thread blocks in `run`, then reads the requests back with `calls`. A fault must be set
// before the call it should hit, and without `times` it serves a single call. Many error texts are
// compared literally, so changing a prefix or the wording in the client breaks tests here.
constexpr const char* kToken = "tok-a";

// GoogleTest builds a new fixture for each test, so queued faults, messages and recorded calls
// start afresh, and tests can compare absolute call counts such as one getconfig.
class IlinkClient : public ::testing::Test {
 protected:
  // Members are initialised in the order of their declaration, not of this list. The guard has to
  // exist before the thread starts, or `run()` could find no work and return at once, leaving
  // later coroutines without a thread to run them.
  IlinkClient()
      : standin_(JovixStandIn::Upstream::ilink),
        guard_(asio::make_work_guard(ioc_)),
        thread_([this] { ioc_.run(); }),
        http_(std::in_place, ioc_.get_executor()) {}

  // The thread must be joined before its member is destroyed, since destroying a joinable
  // std::thread terminates the program. `stop()` makes `run()` return even if an operation is
  // still pending, for example after a test gave up early.
  ~IlinkClient() override {
    guard_.reset();
    ioc_.stop();
    thread_.join();
    http_.reset();  // no thread runs the client's work any more
  }

  // Blocks the test thread until the coroutine has finished on the io_context's thread, and
  // returns its result. An Asio awaitable does not start until it is awaited, so building `task`
  // on the test thread runs none of the client's code there. A client whose member coroutine is
  // passed in must outlive this call.
  template <class T>
  T run(asio::awaitable<T> task) {
    // Results need not be default-constructible: carry them in an optional.
    auto wrapped = [](asio::awaitable<T> t) -> asio::awaitable<std::optional<T>> {
      // The lambda captures nothing and takes the task as a parameter, which is moved into the
      // coroutine's frame. The frame therefore does not depend on the lambda object.
      co_return co_await std::move(t);
    };
    auto f = asio::co_spawn(ioc_, wrapped(std::move(task)), asio::use_future);
    // Longer than the longest limit an operation sets itself (90 s for send_media), so a working
    // deadline shows up as the client's own error and not as this exception.
    if (f.wait_for(std::chrono::seconds(150)) != std::future_status::ready)
      throw std::runtime_error("the call did not finish");
    // `get()` also rethrows an exception that escaped the coroutine, which then fails the test.
    return *f.get();
  }

  // A client of bot kToken, pointed at the stand-in the way callers point it
  // at the settings (with trailing slashes that must not matter).
  Client client(const std::string& token = kToken) {
    // The base address in the credentials is empty, so without the settings the client would call
    // the built-in public address.
    auto c = Client::create(*http_, Credentials{token, "bot_a@im.bot", "", "user_a@im.wechat"},
                            {standin_.base() + "//", standin_.cdn() + "/"});
    // EXPECT and not ASSERT: the ASSERT macros return without a value, so they do not compile in a
    // function that returns one.
    EXPECT_TRUE(c.ok());
    return std::move(c).value();
  }

  // The newest recorded call of a route, so calls made by earlier steps of the same test do not
  // get in the way. With none recorded the test is marked failed and an empty object comes back,
  // because `back()` on an empty array is undefined.
  json last_call(const std::string& route) {
    json calls = standin_.calls(route, "", 1);
    EXPECT_FALSE(calls.empty()) << route;
    return calls.empty() ? json::object() : calls.back();
  }

  // Declared first and so destroyed last: the service outlives the connections the client holds to
  // it.
  JovixStandIn standin_;
  asio::io_context ioc_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::thread thread_;
  // Optional so that the destructor can drop the client at a chosen moment: after the thread has
  // been joined, but while the io_context its executor refers to still exists.
  std::optional<mirvane::base::http::Client> http_;
};

// Compares only the addresses stored in the client; no request is sent. The rows cover the order
// of precedence: a setting wins over the credentials, the credentials win over the built-in
// address, and the API and CDN addresses are replaced independently of each other.
TEST_F(IlinkClient, AddressSettingsReplaceTheCredentialsAndBuiltInOnes) {
  struct Case {
    std::string creds_base;
    Client::Addresses settings;
    std::string want_base, want_cdn;
  };
  const Case cases[] = {
      {"", {}, std::string(kDefaultBaseURL), std::string(kDefaultCDNBaseURL)},
      {"https://bot.example", {}, "https://bot.example", std::string(kDefaultCDNBaseURL)},
      {"https://bot.example", {"http://127.0.0.1:1", ""}, "http://127.0.0.1:1", std::string(kDefaultCDNBaseURL)},
      {"", {"", "http://127.0.0.1:2/c2c"}, std::string(kDefaultBaseURL), "http://127.0.0.1:2/c2c"},
  };
  for (const auto& k : cases) {
    auto c = Client::create(*http_, Credentials{"t", "b", k.creds_base, "u"}, k.settings);
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c->creds.base_url, k.want_base);
    EXPECT_EQ(c->cdn_base_url, k.want_cdn);
    EXPECT_EQ(c->creds.bot_token, "t");
  }
  // Each client draws its own UIN.
  auto a = Client::create(*http_, Credentials{});
  auto b = Client::create(*http_, Credentials{});
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(a->uin(), b->uin());
}

// Walks one code through the login: fetched, polled as "wait", confirmed through the service's
// control call, then polled again for the credentials. The error cases follow, each with its own
// prefix.
TEST_F(IlinkClient, QrLoginGivesTheBotsCredentials) {
  auto code = run(fetch_qr_code(*http_, standin_.base() + "/"));
  // The streamed text is evaluated only when the check fails, so `error()` is not called on a
  // successful result. The other checks of this form rely on the same.
  ASSERT_TRUE(code.ok()) << code.error().full();
  EXPECT_FALSE(code->qrcode.empty());
  EXPECT_FALSE(code->qrcode_img_content.empty());

  auto waiting = run(poll_qr_status(*http_, standin_.base(), code->qrcode));
  ASSERT_TRUE(waiting.ok()) << waiting.error().full();
  EXPECT_EQ(waiting->status, "wait");

  standin_.control("qr", {{"qrcode", code->qrcode}, {"status", "confirmed"},
                          {"bot_token", "tok-new"}, {"ilink_bot_id", "new@im.bot"},
                          {"ilink_user_id", "owner@im.wechat"}});
  auto confirmed = run(poll_qr_status(*http_, standin_.base(), code->qrcode));
  ASSERT_TRUE(confirmed.ok()) << confirmed.error().full();
  EXPECT_EQ(confirmed->status, "confirmed");
  const Credentials creds = confirmed->credentials();
  EXPECT_EQ(creds.bot_token, "tok-new");
  EXPECT_EQ(creds.bot_id, "new@im.bot");
  EXPECT_EQ(creds.user_id, "owner@im.wechat");
  // The confirmation above named no base address, yet the credentials must carry one that a client
  // can be built from.
  EXPECT_FALSE(creds.base_url.empty());

  // A code with characters that need escaping reaches the service intact.
  auto unknown = run(poll_qr_status(*http_, standin_.base(), "a b&c=d"));
  ASSERT_TRUE(unknown.ok()) << unknown.error().full();
  // A code the service does not know is a normal answer with the state "expired", not an error, so
  // a caller has to look at `status` even when the result is ok.
  EXPECT_EQ(unknown->status, "expired");

  // The answer is HTTP 200 with `ret` 0, so only the check for an empty code can turn it into an
  // error.
  standin_.fail({{"route", "get_bot_qrcode"}, {"body", {{"ret", 0}, {"qrcode", ""}}}});
  auto empty = run(fetch_qr_code(*http_, standin_.base()));
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().full(), "ilink qrcode: empty qrcode");

  standin_.fail({{"route", "get_qrcode_status"}, {"status", 503}, {"raw", "busy"}});
  auto refused = run(poll_qr_status(*http_, standin_.base(), code->qrcode));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().full(), "ilink qrcode status: HTTP 503: busy");
}

TEST_F(IlinkClient, LongPollReadsMessagesAndHandsBackErrorCodes) {
  const Client c = client();
  standin_.control("message", {{"token", kToken}, {"context_token", "ctx-1"},
                               {"items", json::array({{{"type", "text"}, {"text", "hello"}}})}});
  auto first = run(c.get_updates(""));
  ASSERT_TRUE(first.ok()) << first.error().full();
  EXPECT_EQ(first->ret, 0);
  ASSERT_EQ(first->msgs.size(), 1u);
  const Message& m = first->msgs[0];
  EXPECT_EQ(m.message_type, 1);
  EXPECT_EQ(m.context_token, "ctx-1");
  ASSERT_EQ(m.item_list.size(), 1u);
  ASSERT_TRUE(m.item_list[0].text_item.has_value());
  EXPECT_EQ(m.item_list[0].text_item->text, "hello");

  const json call = last_call("getupdates");
  // Compares the whole body, so an extra field fails as well. The order of keys does not matter to
  // this json type.
  EXPECT_EQ(call["body"], json({{"get_updates_buf", ""}, {"base_info", {{"channel_version", "1.0.0"}}}}));
  EXPECT_EQ(call["headers"]["authorizationtype"], "ilink_bot_token");
  EXPECT_EQ(call["headers"]["authorization"], std::string("Bearer ") + kToken);
  EXPECT_EQ(call["headers"]["x-wechat-uin"], c.uin());
  EXPECT_EQ(call["headers"]["content-type"], "application/json");

  // Every cursor handed out so far is void: the answer is -14, no error.
  standin_.control("rotate", {{"token", kToken}});
  auto stale = run(c.get_updates(first->get_updates_buf));
  ASSERT_TRUE(stale.ok()) << stale.error().full();
  // The code may arrive in either field, so a caller must check both `ret` and `errcode` to notice
  // an expired session.
  EXPECT_TRUE(stale->ret == kErrSessionExpired || stale->errcode == kErrSessionExpired);

  // A reply that is not JSON is the decoder's error, without a prefix.
  standin_.fail({{"route", "getupdates"}, {"raw", "<html>"}});
  auto garbled = run(c.get_updates(""));
  ASSERT_FALSE(garbled.ok());
  EXPECT_EQ(garbled.error().full().find("ilink"), std::string::npos) << garbled.error().full();
}

TEST_F(IlinkClient, TheCallersDeadlineBoundsTheLongPoll) {
  const Client c = client();
  // Nothing queued: the service would hold the poll for 35 s and then
  // answer an empty success. The caller's 2 s end it with the transport's
  // timeout instead.
  auto cut = run(c.get_updates("", Clock::now() + std::chrono::seconds(2)));
  ASSERT_FALSE(cut.ok());
  EXPECT_NE(cut.error().full().find("timed out"), std::string::npos) << cut.error().full();

  // A deadline already past sends nothing.
  const size_t before = standin_.calls("sendmessage").size();
  auto late = run(c.send_text("user_a@im.wechat", "", "x", Clock::now() - std::chrono::seconds(1)));
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().full(), "ilink sendmessage: deadline exceeded");
  EXPECT_EQ(standin_.calls("sendmessage").size(), before);
}

TEST_F(IlinkClient, SendTextCarriesTheContextTokenOnlyWhenGiven) {
  const Client c = client();
  ASSERT_TRUE(run(c.send_text("user_a@im.wechat", "", "plain")).ok());
  ASSERT_TRUE(run(c.send_text("user_a@im.wechat", "ctx-9", "with token")).ok());
  const json calls = standin_.calls("sendmessage", "", 2);
  ASSERT_EQ(calls.size(), 2u);
  const json& a = calls[0]["body"]["msg"];
  const json& b = calls[1]["body"]["msg"];
  // An empty token leaves the key out altogether. The getconfig request differs: it sends the key
  // with an empty string, as the typing test checks.
  EXPECT_FALSE(a.contains("context_token"));
  EXPECT_EQ(b["context_token"], "ctx-9");
  EXPECT_EQ(a["from_user_id"], "bot_a@im.bot");
  EXPECT_EQ(a["message_type"], 2);
  EXPECT_EQ(a["message_state"], 2);
  EXPECT_EQ(a["item_list"], json::parse(R"([{"type":1,"text_item":{"text":"plain"}}])"));
  // Two messages to the same user must not share a `client_id`; it is made anew for each message.
  EXPECT_NE(a["client_id"], b["client_id"]);
  EXPECT_EQ(calls[0]["body"]["base_info"], json::object());
}

// Each row sets a single fault and sends one text. `ret` alone decides whether a 200 answer is a
// failure: an `errmsg` beside `ret` 0 is ignored, while `ret` -2 is reported together with its
// message.
TEST_F(IlinkClient, SendErrorsNameTheCallAndCutTheBody) {
  const Client c = client();
  struct Case {
    json fault;
    std::string error;  // empty: success
  };
  // Longer than the 200 bytes an error keeps of a body: 300 go in, 200 come out, followed by the
  // UTF-8 ellipsis.
  const std::string long_body(300, 'e');
  const Case cases[] = {
      {{{"body", {{"ret", 0}, {"errmsg", "just a note"}}}}, ""},
      {{{"body", {{"ret", -2}, {"errmsg", "bad item"}}}}, "ilink sendmessage: ret=-2 errmsg=bad item"},
      {{{"status", 500}, {"raw", long_body}},
       "ilink sendmessage: HTTP 500: " + std::string(200, 'e') + "\xE2\x80\xA6"},
  };
  for (const auto& c2 : cases) {
    json fault = c2.fault;
    fault["route"] = "sendmessage";
    standin_.fail(fault);
    auto got = run(c.send_text("user_a@im.wechat", "", "x"));
    if (c2.error.empty()) {
      EXPECT_TRUE(got.ok()) << got.error().full();
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().full(), c2.error);
    }
  }
  // A reply cut short is a transport error, under the call's prefix.
  standin_.fail({{"route", "sendmessage"}, {"kind", "cut"}, {"body", {{"ret", 0}, {"errmsg", std::string(100, 'p')}}}});
  auto cut = run(c.send_text("user_a@im.wechat", "", "x"));
  ASSERT_FALSE(cut.ok());
  EXPECT_TRUE(cut.error().full().starts_with("ilink sendmessage: POST ")) << cut.error().full();
}

TEST_F(IlinkClient, TypingFetchesATicketFirstAndStopsWithoutOne) {
  const Client c = client();
  ASSERT_TRUE(run(c.send_typing("user_a@im.wechat", "ctx-1")).ok());
  // One ticket request per notice: the count is 1 here and 2 after the next notice, which shows
  // that the client does not reuse a ticket.
  EXPECT_EQ(standin_.calls("getconfig").size(), 1u);
  const json typing = last_call("sendtyping");
  EXPECT_EQ(typing["body"]["ilink_user_id"], "user_a@im.wechat");
  EXPECT_EQ(typing["body"]["status"], 1);
  EXPECT_FALSE(typing["body"]["typing_ticket"].get<std::string>().empty());

  // With no ticket on offer the notice is dropped silently: the call still succeeds, but
  // sendtyping keeps its count of 1.
  standin_.control("config", {{"typing_ticket", false}});
  ASSERT_TRUE(run(c.send_typing("user_a@im.wechat", "")).ok());
  EXPECT_EQ(standin_.calls("getconfig").size(), 2u);
  EXPECT_EQ(standin_.calls("sendtyping").size(), 1u);  // nothing more was sent
  EXPECT_EQ(last_call("getconfig")["body"]["context_token"], "");

  standin_.fail({{"route", "getconfig"}, {"body", {{"ret", 7}, {"errmsg", "no"}}}});
  auto refused = run(c.send_typing("user_a@im.wechat", ""));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().full(), "ilink getconfig: ret=7 errmsg=no");
}

// The file the stand-in decrypted from the CDN for the last message.
std::string sent_media(const json& call) {
  return JovixStandIn::unb64(call["media"]["data_b64"].get<std::string>());
}

TEST_F(IlinkClient, MediaIsEncryptedUploadedAndSentAsTheRightItem) {
  const Client c = client();
  // Small enough to go out without being re-encoded, so the loop can expect the very bytes it
  // passed in.
  const std::string png = testing::write_png(testing::make_picture(40, 30, testing::noise));
  struct Case {
    std::string name, type, data;
    int item_type;
    const char* record;
  };
  // The kind of item follows from the file name or, when that is empty, from the content type, and
  // case does not matter in either. The file sizes probe the padding: 16 bytes fill a block and
  // still gain another (32), while 15 become 16.
  const Case cases[] = {
      {"pic.png", "", png, 2, "image_item"},
      {"", "IMAGE/PNG", png, 2, "image_item"},
      {"clip.MKV", "", std::string(1000, 'v'), 5, "video_item"},
      {"", "application/pdf", std::string(16, 'f'), 4, "file_item"},
      {"notes.txt", "text/plain", std::string(15, 't'), 4, "file_item"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name + " " + k.type);
    auto sent = run(c.send_media("user_a@im.wechat", "ctx", k.name, k.data, k.type));
    ASSERT_TRUE(sent.ok()) << sent.error().full();
    const json slot = last_call("getuploadurl")["body"];
    EXPECT_EQ(slot["rawsize"], k.data.size());
    EXPECT_EQ(slot["filesize"], padded_size(k.data.size()));
    EXPECT_EQ(slot["rawfilemd5"], md5_hex(k.data));
    EXPECT_EQ(slot["no_need_thumb"], true);
    // The upload slot numbers the kinds differently from the message item: item types 2, 5 and 4
    // ask for media types 1, 2 and 3.
    EXPECT_EQ(slot["media_type"], k.item_type == 2 ? 1 : k.item_type == 5 ? 2 : 3);

    const json call = last_call("sendmessage");
    EXPECT_EQ(sent_media(call), k.data);
    const json item = call["body"]["msg"]["item_list"][0];
    EXPECT_EQ(item["type"], k.item_type);
    const json& record = item[k.record];
    EXPECT_EQ(record["media"]["encrypt_type"], 1);
    // A 16-byte key written in hex has 32 characters, which Base64 turns into 44. The raw 16 bytes
    // would give only 24.
    EXPECT_EQ(record["media"]["aes_key"].get<std::string>().size(), 44u);
    if (k.item_type == 2) {
      // Pictures and videos state the encrypted size, while a file's `len` is the plain size,
      // written as a decimal string. For the 15-byte text file `len` is "15" although 16 bytes are
      // uploaded.
      EXPECT_EQ(record["mid_size"], padded_size(k.data.size()));
    }
    if (k.item_type == 5) {
      EXPECT_EQ(record["video_size"], padded_size(k.data.size()));
    }
    if (k.item_type == 4) {
      EXPECT_EQ(record["file_name"], k.name.empty() ? "file" : k.name);
      EXPECT_EQ(record["len"], std::to_string(k.data.size()));
    }
  }

  // Nothing is asked of the service for an empty file.
  const size_t before = standin_.calls("getuploadurl").size();
  auto empty = run(c.send_media("user_a@im.wechat", "", "a.txt", "", ""));
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().full(), "ilink: empty attachment");
  EXPECT_EQ(standin_.calls("getuploadurl").size(), before);
}

TEST_F(IlinkClient, UploadAddressesComeFromEitherFormOfTheSlot) {
  const Client c = client();
  for (const char* form : {"full", "param", "both"}) {
    standin_.control("config", {{"upload_url", form}});
    auto sent = run(c.send_media("user_a@im.wechat", "", "a.bin", "payload", ""));
    EXPECT_TRUE(sent.ok()) << form << ": " << sent.error().full();
  }
  // A slot without an address counts as a failed attempt like any other, so it is tried again, and
  // the final error lists both attempts, one per line. The 7 bytes are the length of "payload".
  standin_.control("config", {{"upload_url", "none"}});
  auto none = run(c.send_media("user_a@im.wechat", "", "a.bin", "payload", ""));
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().full(),
            "upload 1 (7 bytes): ilink getuploadurl: no upload URL\n"
            "upload 2 (7 bytes): ilink getuploadurl: no upload URL");
}

TEST_F(IlinkClient, FailedUploadsAreRetriedWithSmallerPicturesAndAllListed) {
  const Client c = client();
  // A picture over every row's threshold: each attempt re-encodes it from
  // the caller's data.
  const std::string png = testing::write_png(testing::make_picture(1200, 900, testing::noise));
  ASSERT_GT(png.size(), 307'200u);
  // `times` -1 keeps the fault in place for all attempts. A picture gets three, any other file
  // two.
  standin_.fail({{"route", "cdn_upload"}, {"times", -1}, {"status", 500}, {"raw", "cdn down"}});
  auto sent = run(c.send_media("user_a@im.wechat", "", "big.png", png, ""));
  ASSERT_FALSE(sent.ok());
  const std::string text = sent.error().full();
  const json slots = standin_.calls("getuploadurl", "", 3);
  ASSERT_EQ(slots.size(), 3u);
  // The sizes depend on the encoder's output, so the expected text is built from the sizes the
  // client announced in its slot requests and not from fixed numbers.
  std::string want;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) want += "\n";
    want += "upload " + std::to_string(i + 1) + " (" +
            std::to_string(slots[static_cast<size_t>(i)]["body"]["rawsize"].get<size_t>()) +
            " bytes): ilink cdn upload: HTTP 500: cdn down";
  }
  EXPECT_EQ(text, want);
  // Each row shrinks further, and none sends the original.
  const auto size_of = [&](size_t i) { return slots[i]["body"]["rawsize"].get<size_t>(); };
  // Only the first attempt must be strictly smaller than the original; a later one may equal the
  // attempt before it.
  EXPECT_LT(size_of(0), png.size());
  EXPECT_LE(size_of(1), size_of(0));
  EXPECT_LE(size_of(2), size_of(1));
  EXPECT_TRUE(standin_.calls("sendmessage").empty());

  // A file gets two attempts; the reference header must be there.
  standin_.control("clear");
  // Two faults for exactly two attempts: none is left over to disturb the send after this one.
  standin_.fail({{"route", "cdn_upload"}, {"times", 2}, {"status", 200}, {"raw", ""}});
  auto no_ref = run(c.send_media("user_a@im.wechat", "", "a.txt", "abc", ""));
  ASSERT_FALSE(no_ref.ok());
  EXPECT_EQ(no_ref.error().full(),
            "upload 1 (3 bytes): ilink cdn upload: missing X-Encrypted-Param\n"
            "upload 2 (3 bytes): ilink cdn upload: missing X-Encrypted-Param");

  // One failure then success: the message goes out.
  standin_.fail({{"route", "getuploadurl"}, {"body", {{"ret", -5}, {"errmsg", "busy"}}}});
  ASSERT_TRUE(run(c.send_media("user_a@im.wechat", "", "a.txt", "abc", "")).ok());
  EXPECT_EQ(sent_media(last_call("sendmessage")), "abc");
}

TEST_F(IlinkClient, CancellingASendStopsItsAttempts) {
  const Client c = client();
  standin_.fail({{"route", "cdn_upload"}, {"times", -1}, {"status", 500}, {"raw", "down"}});
  asio::cancellation_signal signal;
  // The lambda captures by reference and its coroutine reads the captures through the lambda
  // object, so `task`, `c` and `signal` all have to live until the future is ready.
  auto task = [&]() -> asio::awaitable<std::optional<mirvane::base::Status>> {
    // Errors as values here, not Asio's operation_aborted exception.
    co_await asio::this_coro::throw_if_cancelled(false);
    co_return co_await c.send_media("user_a@im.wechat", "", "a.txt", "abc", "");
  };
  // Binding the slot to the completion token connects `signal` to the whole coroutine, including
  // the operations it awaits inside `send_media`.
  auto done = asio::co_spawn(ioc_, task(), asio::bind_cancellation_slot(signal.slot(), asio::use_future));
  // Cancel once the first upload reached the CDN: during its reply or the
  // pause after it, depending on how fast this machine is.
  ASSERT_EQ(standin_.calls("cdn_upload", "", 1).size(), 1u);
  // A cancellation signal is not thread-safe, so it is emitted on the thread that runs the
  // coroutine. The type is terminal because a coroutine started by co_spawn reacts to no other
  // type by default.
  asio::post(ioc_, [&] { signal.emit(asio::cancellation_type::terminal); });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  const auto result = *done.get();
  ASSERT_FALSE(result.ok());
  const std::string text = result.error().full();
  // Only the beginning is fixed: what follows depends on whether the cancel struck during the
  // reply or during the pause.
  EXPECT_TRUE(text.starts_with("upload 1 (3 bytes): ilink cdn upload: ")) << text;
  EXPECT_EQ(text.find("upload 2"), std::string::npos) << text;
  // A second attempt would have begun by asking for another slot, so a single request shows that
  // none was started.
  EXPECT_EQ(standin_.calls("getuploadurl").size(), 1u);
}

TEST_F(IlinkClient, APictureUnderTheFirstThresholdIsShrunkOnlyAfterAFailedUpload) {
  const Client c = client();
  // About 260 KB: under the first row's 307,200 bytes, over the second's.
  const std::string png = testing::write_png(testing::make_picture(
      256, 256, [](int x, int y) { return testing::noise(x, y) ^ (testing::noise(y + 7, x) >> 24); }));
  // These two checks guard the test itself: if the generated picture drifted out of the window
  // between the two thresholds, the steps below would no longer exercise the retry they are meant
  // for.
  ASSERT_GT(png.size(), 256'000u);
  ASSERT_LE(png.size(), 307'200u);
  ASSERT_TRUE(run(c.send_media("user_a@im.wechat", "", "p.png", png, "")).ok());
  EXPECT_EQ(sent_media(last_call("sendmessage")), png);

  standin_.fail({{"route", "cdn_upload"}, {"status", 502}, {"raw", "once"}});
  ASSERT_TRUE(run(c.send_media("user_a@im.wechat", "", "p.png", png, "")).ok());
  // Slot 0 belongs to the first send. Slots 1 and 2 are the second send's attempts: the original
  // bytes, refused with 502, then the shrunk picture.
  const json slots = standin_.calls("getuploadurl", "", 3);
  ASSERT_EQ(slots.size(), 3u);
  EXPECT_EQ(slots[1]["body"]["rawsize"], png.size());
  EXPECT_LT(slots[2]["body"]["rawsize"].get<size_t>(), png.size());
  const std::string sent = sent_media(last_call("sendmessage"));
  EXPECT_TRUE(sent.starts_with("\xFF\xD8")) << "a JPEG went out";
}

TEST_F(IlinkClient, DownloadDecryptsEitherKeyFormAndRefusesWhatItMust) {
  const Client c = client();
  // The length is given because the data contains a zero byte; without it the string would end
  // after the first 17 characters.
  const std::string data("the file's bytes \x00\x01\x02 and more", 29);
  json items = json::array();
  for (const char* form : {"hex", "raw"})
    items.push_back({{"type", "file"}, {"data_b64", JovixStandIn::b64(data)}, {"file_name", "a.bin"},
                     {"key_form", form}});
  // The third item lacks the download reference. It must give the same error as a message with no
  // media record at all.
  items.push_back({{"type", "image"}, {"data_b64", JovixStandIn::b64(data)}, {"no_param", true}});
  standin_.control("message", {{"token", kToken}, {"items", items}});
  auto updates = run(c.get_updates(""));
  ASSERT_TRUE(updates.ok()) << updates.error().full();
  ASSERT_EQ(updates->msgs.size(), 1u);
  const auto& list = updates->msgs[0].item_list;
  ASSERT_EQ(list.size(), 3u);
  for (size_t i = 0; i < 2; ++i) {
    ASSERT_TRUE(list[i].file_item.has_value());
    auto got = run(c.download(list[i].file_item->media));
    ASSERT_TRUE(got.ok()) << got.error().full();
    EXPECT_EQ(*got, data);
  }
  auto no_ref = run(c.download(list[2].image_item->media));
  ASSERT_FALSE(no_ref.ok());
  EXPECT_EQ(no_ref.error().full(), "ilink: no media reference");
  auto absent = run(c.download(std::nullopt));
  ASSERT_FALSE(absent.ok());
  EXPECT_EQ(absent.error().full(), "ilink: no media reference");

  // The key is a valid one, so the failure can only come from the unknown reference. Unlike the
  // API calls, this error does not quote the body.
  auto unknown = run(c.download(MediaInfo{"nope", list[0].file_item->media->aes_key, 1}));
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().full(), "ilink cdn: HTTP 404");

  // One byte over the limit: 26,214,400 plain bytes encrypt to at most 26,214,416, and this body
  // has 26,214,417. The error names the plain limit.
  standin_.fail({{"route", "cdn_download"}, {"raw", std::string(26'214'417, 'x')}});
  auto big = run(c.download(list[0].file_item->media));
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().full(), "ilink cdn: attachment over 26214400 bytes");

  // Two 16-byte blocks and one byte more, so the length is refused before the padding could be
  // looked at.
  standin_.fail({{"route", "cdn_download"}, {"raw", std::string(33, 'x')}});
  auto cut = run(c.download(list[0].file_item->media));
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().full(), "ilink: ciphertext not block-aligned");
}

TEST_F(IlinkClient, DownloadTakesAFileOfExactlyTheCap) {
  const Client c = client();
  // 25 MiB of plain bytes encrypt to 25 MiB plus one block: the cap itself.
  std::string data(kMaxDownloadPlain, '\0');
  // Marks the start of each 4,096-byte page with a counter that repeats after 256 pages (1 MiB),
  // so pages swapped or shifted within that distance are noticed, which plain zeros would hide.
  for (size_t i = 0; i < data.size(); i += 4096) data[i] = static_cast<char>(i / 4096);
  standin_.control("message", {{"token", kToken},
                               {"items", json::array({{{"type", "file"},
                                                       {"data_b64", JovixStandIn::b64(data)},
                                                       {"file_name", "big.bin"}}})}});
  auto updates = run(c.get_updates(""));
  ASSERT_TRUE(updates.ok()) << updates.error().full();
  ASSERT_EQ(updates->msgs.size(), 1u);
  auto got = run(c.download(updates->msgs[0].item_list[0].file_item->media));
  ASSERT_TRUE(got.ok()) << got.error().full();
  EXPECT_EQ(got->size(), data.size());
  // Compared as a bool: on a mismatch EXPECT_EQ would try to print both 25 MiB strings.
  EXPECT_TRUE(*got == data);
}

}  // namespace
}  // namespace jovix::ilink
