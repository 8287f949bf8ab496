#include "core/links/im_bridge/im_bridge.h"

#include "base/codec/codec.h"
#include "base/diag.h"
#include "core/links/jovix/jovix_config.h"
#include "core/links/jovix/jovix_methods.h"
#include "core/links/inbox/hub_queue.h"
#include "core/links/jovix/jovix_sidecar.h"
#include "eventually.h"
#include "jovix_standin.h"
#include "loopback_http.h"
#include "platform/process_tree.h"
#include "run_async.h"
#include "scoped_env.h"
#include "temp_home.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mirvane::core::im {
namespace {

namespace codec = base::codec;
using mirvane::testing::run_async;

// The texts the bot sent, in order, once there are `count`.
std::vector<std::string> sent_texts(const mirvane::testing::JovixStandIn& tg, const std::string& token,
                                    int count) {
  std::vector<std::string> out;
  for (const auto& c : tg.calls("sendMessage", token, count)) out.push_back(c["args"]["text"].get<std::string>());
  return out;
}

// How the event stream ends, with the gateway's side scripted: a refused
// status, a stream that ends, one cut inside a chunk, and a gateway that
// never sends its head.
TEST(ImBridge, TheEventStreamEndsAsTheGatewayEndsIt) {
  using Gateway = mirvane::testing::LoopbackHttp;
  namespace bh = boost::beast::http;
  const auto endpoint_of = [](const Gateway& gw) {
    return jovix::SidecarEndpoint{gw.url(""), "jovix_local_t", gw.port()};
  };
  std::mutex mu;
  std::vector<std::string> asked;
  Gateway refusing([&](Gateway::Socket&, const Gateway::Request& req, Gateway::Response& res)
                       -> boost::asio::awaitable<bool> {
    {
      std::lock_guard lock(mu);
      asked.push_back(std::string(req.target()) + " " + std::string(req[bh::field::accept]) + " " +
                      std::string(req[bh::field::authorization]));
    }
    res.result(503);
    co_return true;
  });
  auto refused = run_async(jovix_read_event_stream(endpoint_of(refusing)));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().full(), "jovix event stream HTTP 503");
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(asked, (std::vector<std::string>{"/v1/events/stream text/event-stream Bearer jovix_local_t"}));
  }

  Gateway ending([](Gateway::Socket&, const Gateway::Request&, Gateway::Response& res) -> boost::asio::awaitable<bool> {
    res.set(bh::field::content_type, "text/event-stream");
    res.body() = ": ping\n\n";
    co_return true;
  });
  auto ended = run_async(jovix_read_event_stream(endpoint_of(ending)));
  EXPECT_TRUE(ended.ok()) << ended.error().full();

  // Written on the socket, which closes when the answer returns.
  Gateway cutting([](Gateway::Socket& s, const Gateway::Request&, Gateway::Response&) -> boost::asio::awaitable<bool> {
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n20\r\n: ping";
    co_await boost::asio::async_write(s, boost::asio::buffer(head), boost::asio::use_awaitable);
    co_return false;
  });
  auto cut = run_async(jovix_read_event_stream(endpoint_of(cutting)));
  ASSERT_FALSE(cut.ok());
  EXPECT_TRUE(cut.error().full().starts_with("jovix event stream read error: ")) << cut.error().full();

  Gateway silent([](Gateway::Socket& s, const Gateway::Request&, Gateway::Response&) -> boost::asio::awaitable<bool> {
    boost::asio::steady_timer forever(s.get_executor(), std::chrono::hours(1));
    (void)co_await forever.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    co_return false;
  });
  auto quiet = run_async(jovix_read_event_stream(endpoint_of(silent)));
  ASSERT_FALSE(quiet.ok());
  EXPECT_TRUE(quiet.error().full().starts_with("could not connect to jovix SSE stream at " +
                                               silent.url("/v1/events/stream") + ": "))
      << quiet.error().full();
}

// The bridge starts once per process and then follows the settings of every
// later test (starting the gateway for them): each test that starts it runs
// in a child process of its own.
//
// A Telegram chat reaching the bridge through the real gateway: a stranger
// is refused, pairing by "/start <token>" admits the sender, and a message
// for a bot this service does not have gets the re-bind notice. Each event
// is handled once and acknowledged, so nothing stays pending.
void pairing_refusal_and_notices() {
  mirvane::testing::TempHome home;
  mirvane::testing::ScopedEnv env;
  env.set("MIRVANE_JOVIX_BIN", std::string(JOVIX_EXE));
  mirvane::testing::JovixStandIn tg(mirvane::testing::JovixStandIn::Upstream::telegram);
  env.set("JOVIX_TELEGRAM_BASE_URL", tg.base());
  const std::string token = "654321:ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef01";

  im_bridge_start();
  auto params = codec::parse_value(R"({"botToken":")" + token + R"(","target_id":"no-such-bot"})");
  auto connected = run_async(jovix::jovix_desktop_method("jovix.telegram_connect", std::move(*params)));
  ASSERT_TRUE(connected.ok()) << connected.error().full();
  const codec::Value* link = connected->find("link");
  ASSERT_TRUE(link && link->is_object());
  const std::string link_token = link->find("token")->as_string();

  tg.control("message", {{"token", token}, {"chat_id", 777}, {"text", "hi from a stranger"}});
  EXPECT_EQ(sent_texts(tg, token, 1).back(), std::string(kOwnerOnly));

  tg.control("message", {{"token", token}, {"chat_id", 4242}, {"text", "/start " + link_token}});
  EXPECT_EQ(sent_texts(tg, token, 2).back(), "Connected to Bot in Mirvane! Send a message anytime to chat.");
  const auto config = jovix::jovix_load_config();
  ASSERT_EQ(config.bindings.size(), 1u);
  EXPECT_EQ(config.bindings[0].allowed_senders, std::vector<std::string>{"4242"});
  EXPECT_EQ(config.last_chats.at(config.bindings[0].account_id), "4242");

  tg.control("message", {{"token", token}, {"chat_id", 4242}, {"text", "hello"}});
  EXPECT_EQ(sent_texts(tg, token, 3).back(), std::string(kTargetGone));
  EXPECT_EQ(sent_texts(tg, token, 3).size(), 3u);

  // An answer in a thread routed to the chat goes back to it, one bubble
  // per part; a thread without a route sends nothing.
  ImSource source;
  source.channel = "telegram";
  source.account_id = config.bindings[0].account_id;
  source.chat_id = "4242";
  im_bridge_remember_route(77, source);
  ImReply reply;
  reply.target_kind = "bot";
  reply.target_id = "no-such-bot";
  reply.text = "first part<bubble/>second part";
  reply.thread_id = 78;
  run_async(im_bridge_deliver_reply(reply));
  reply.thread_id = 77;
  run_async(im_bridge_deliver_reply(reply));
  const auto texts = sent_texts(tg, token, 5);
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts[3], "first part");
  EXPECT_EQ(texts[4], "second part");

  // Switching off ends the stream and stops the gateway.
  auto off = codec::parse_value(R"({"enabled":false})");
  ASSERT_TRUE(run_async(jovix::jovix_desktop_method("jovix.set_enabled", std::move(*off))).ok());
  run_async(jovix::jovix_stop_sidecar());
}

TEST(ImBridge, TelegramPairingRefusalAndNoticesThroughTheGateway) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        pairing_refusal_and_notices();
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// The gateway child of this test process, or -1.
pid_t gateway_pid() {
  for (pid_t pid : platform::process_descendants(platform::current_process_id())) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (std::getline(comm, name) && name == "jovix") return pid;
  }
  return -1;
}

// A reply whose send fails after the gateway took it (here the gateway dies
// while Telegram holds the message) is logged and not sent again: the first
// try may already have reached the chat.
TEST(ImBridge, AFailedReplyIsLoggedAndNotSentAgain) {
  mirvane::testing::TempHome home;
  mirvane::testing::ScopedEnv env;
  env.set("MIRVANE_JOVIX_BIN", std::string(JOVIX_EXE));
  mirvane::testing::JovixStandIn tg(mirvane::testing::JovixStandIn::Upstream::telegram);
  env.set("JOVIX_TELEGRAM_BASE_URL", tg.base());
  const std::string token = "654322:ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef02";
  std::mutex mu;
  std::vector<std::string> lines;
  base::set_log_sink([&](std::string_view line) {
    std::lock_guard lock(mu);
    lines.emplace_back(line);
  });

  auto params = codec::parse_value(R"({"botToken":")" + token + R"(","target_id":"no-such-bot"})");
  auto connected = run_async(jovix::jovix_desktop_method("jovix.telegram_connect", std::move(*params)));
  ASSERT_TRUE(connected.ok()) << connected.error().full();
  const auto config = jovix::jovix_load_config();
  ASSERT_EQ(config.bindings.size(), 1u);
  ImSource source;
  source.channel = "telegram";
  source.account_id = config.bindings[0].account_id;
  source.chat_id = "4242";
  im_bridge_remember_route(91, source);

  tg.fail({{"route", "sendMessage"}, {"token", token}, {"kind", "hang"}});
  std::size_t sends_seen = 0;
  std::thread killer([&] {
    if (!tg.wait_polling("hang")) return;
    sends_seen = tg.calls("sendMessage", token).size();
    if (pid_t pid = gateway_pid(); pid > 0) ::kill(pid, SIGKILL);
  });
  ImReply reply;
  reply.target_kind = "bot";
  reply.target_id = "no-such-bot";
  reply.text = "the answer";
  reply.thread_id = 91;
  run_async(im_bridge_deliver_reply(reply));
  killer.join();
  base::set_log_sink({});

  ASSERT_GT(sends_seen, 0u);
  EXPECT_EQ(tg.calls("sendMessage", token).size(), sends_seen);
  const std::string want = "failed sending reply to " + source.account_id + "/4242: could not reach jovix at ";
  bool logged = false;
  for (const auto& l : lines) logged = logged || l.find(want) != std::string::npos;
  EXPECT_TRUE(logged);
  auto off = codec::parse_value(R"({"enabled":false})");
  ASSERT_TRUE(run_async(jovix::jovix_desktop_method("jovix.set_enabled", std::move(*off))).ok());
  run_async(jovix::jovix_stop_sidecar());
}

// A stand-in for the service's hub on its request queue: bot "b1" has
// chat thread 77, and every message handed to a bot is kept.
class BotHub {
 public:
  BotHub() : rx_(sync_hub_install()) {
    thread_ = std::thread([this] {
      boost::asio::io_context io;
      boost::asio::co_spawn(io, serve(io.get_executor()), boost::asio::detached);
      io.run();
    });
  }
  ~BotHub() {
    sync_hub_uninstall();
    thread_.join();
  }
  std::vector<codec::Value> sent() const {
    std::lock_guard lock(mu_);
    return sent_;
  }

 private:
  boost::asio::awaitable<void> serve(boost::asio::any_io_executor ex) {
    while (auto m = co_await rx_.recv(ex)) {
      auto* req = std::get_if<HubMessage::Request>(&m->body);
      if (!req) continue;
      if (req->method == "bots.chat" && req->params.find("id") && req->params.find("id")->as_string() == "b1") {
        codec::Value chat = codec::Value::object();
        chat.set("id", codec::Value(uint64_t{77}));
        req->reply->send(HubReply(std::move(chat)));
      } else if (req->method == "bots.send") {
        std::lock_guard lock(mu_);
        sent_.push_back(req->params);
        req->reply->send(HubReply(codec::Value::object()));
      } else {
        req->reply->send(HubReply(std::string("unknown method")));
      }
    }
  }
  HubQueueReceiver rx_;
  mutable std::mutex mu_;
  std::vector<codec::Value> sent_;
  std::thread thread_;
};

// A message that is only an attachment the gateway could not fetch (here a
// sticker) still reaches the bot, with a line saying what did not arrive.
void attachment_that_did_not_arrive() {
  mirvane::testing::TempHome home;
  mirvane::testing::ScopedEnv env;
  env.set("MIRVANE_JOVIX_BIN", std::string(JOVIX_EXE));
  mirvane::testing::JovixStandIn tg(mirvane::testing::JovixStandIn::Upstream::telegram);
  env.set("JOVIX_TELEGRAM_BASE_URL", tg.base());
  const std::string token = "654323:ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef03";
  BotHub hub;

  im_bridge_start();
  auto params = codec::parse_value(R"({"botToken":")" + token + R"(","target_id":"b1"})");
  auto connected = run_async(jovix::jovix_desktop_method("jovix.telegram_connect", std::move(*params)));
  ASSERT_TRUE(connected.ok()) << connected.error().full();
  const std::string link_token = connected->find("link")->find("token")->as_string();
  tg.control("message", {{"token", token}, {"chat_id", 4242}, {"text", "/start " + link_token}});
  ASSERT_EQ(sent_texts(tg, token, 1).size(), 1u);

  tg.control("message", {{"token", token}, {"chat_id", 4242}, {"sticker", {{"file_id", "s1"}}}});
  std::vector<codec::Value> sent;
  ASSERT_TRUE(mirvane::testing::eventually([&] { return !(sent = hub.sent()).empty(); }));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].find("id")->as_u64(), 77u);
  const codec::Value* message = sent[0].find("message");
  ASSERT_TRUE(message);
  EXPECT_EQ(message->find("text")->as_string(),
            "[An attachment did not arrive (sticker): unsupported attachment kind]");

  auto off = codec::parse_value(R"({"enabled":false})");
  ASSERT_TRUE(run_async(jovix::jovix_desktop_method("jovix.set_enabled", std::move(*off))).ok());
  run_async(jovix::jovix_stop_sidecar());
}

TEST(ImBridge, AnAttachmentThatDidNotArriveIsNamedToTheBot) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        attachment_that_did_not_arrive();
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Under owner-only a WeChat chat admits the account's own user alone: a
// sender that made it into the binding's list is still refused, silently.
void wechat_owner_only() {
  mirvane::testing::TempHome home;
  mirvane::testing::ScopedEnv env;
  env.set("MIRVANE_JOVIX_BIN", std::string(JOVIX_EXE));
  mirvane::testing::JovixStandIn il(mirvane::testing::JovixStandIn::Upstream::ilink);
  env.set("JOVIX_ILINK_BASE_URL", il.base());
  env.set("JOVIX_ILINK_CDN_URL", il.cdn());
  const std::string bot_token = "b1@im.bot:00112233445566778899aabbccddeeff";

  im_bridge_start();
  auto start = codec::parse_value(R"({"owner":"x"})");
  auto started = run_async(jovix::jovix_desktop_method("jovix.wechat_login_start", std::move(*start)));
  ASSERT_TRUE(started.ok()) << started.error().full();
  const std::string session = started->find("sessionId")->as_string();
  il.control("qr", {{"qrcode", started->find("qrCode")->as_string()},
                    {"status", "confirmed"},
                    {"bot_token", bot_token},
                    {"ilink_user_id", "owner@im.wechat"}});
  auto poll = codec::parse_value(R"({"sessionId":")" + session + R"(","target_id":"no-such-bot"})");
  auto done = run_async(jovix::jovix_desktop_method("jovix.wechat_login_poll", std::move(*poll)));
  ASSERT_TRUE(done.ok()) << done.error().full();
  ASSERT_EQ(done->find("status")->as_string(), "confirmed");
  const auto bound = jovix::jovix_load_config();
  ASSERT_EQ(bound.bindings.size(), 1u);
  ASSERT_TRUE(bound.bindings[0].owner_only);
  ASSERT_TRUE(jovix::jovix_add_allowed_sender(bound.bindings[0].account_id, "paired@im.wechat").ok());

  const auto text = [](const std::string& t) {
    return nlohmann::json::array({{{"type", "text"}, {"text", t}}});
  };
  il.control("message", {{"token", bot_token}, {"from_user_id", "paired@im.wechat"}, {"items", text("hi")}});
  il.control("message", {{"token", bot_token}, {"from_user_id", "owner@im.wechat"}, {"items", text("hello")}});
  // The owner's message goes on (here to the re-bind notice); the listed
  // sender, handled first, got nothing.
  const auto sent = il.calls("sendmessage", bot_token, 1);
  ASSERT_EQ(sent.size(), 1u) << sent.dump();
  EXPECT_EQ(sent[0]["body"]["msg"]["to_user_id"], "owner@im.wechat");
  EXPECT_EQ(sent[0]["body"]["msg"]["item_list"][0]["text_item"]["text"], std::string(kTargetGone));

  auto off = codec::parse_value(R"({"enabled":false})");
  ASSERT_TRUE(run_async(jovix::jovix_desktop_method("jovix.set_enabled", std::move(*off))).ok());
  run_async(jovix::jovix_stop_sidecar());
}

TEST(ImBridge, WeChatOwnerOnlyAdmitsOnlyTheAccountsUser) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        wechat_owner_only();
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace mirvane::core::im
