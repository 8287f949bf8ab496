#include "core/links/im_bridge/im_bridge.h"

#include "base/codec/codec.h"
#include "core/links/jovix/jovix_config.h"
#include "core/links/jovix/jovix_methods.h"
#include "core/links/jovix/jovix_sidecar.h"
#include "jovix_standin.h"
#include "run_async.h"
#include "scoped_env.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <string>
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

// A Telegram chat reaching the bridge through the real gateway: a stranger
// is refused, pairing by "/start <token>" admits the sender, and a message
// for a bot this service does not have gets the re-bind notice. Each event
// is handled once and acknowledged, so nothing stays pending.
TEST(ImBridge, TelegramPairingRefusalAndNoticesThroughTheGateway) {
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

}  // namespace
}  // namespace mirvane::core::im
