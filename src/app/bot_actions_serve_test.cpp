// Bot actions of the desktop on a bot that another device owns, between two
// real `mirvane serve`s linked on this machine: the action runs on the
// owning device, and this device mirrors what it answered.
#include "base/codec/codec.h"
#include "core/links/control_socket/control_client.h"
#include "core/links/control_socket/control_protocol.h"
#include "mirvane_child.h"
#include "scoped_env.h"
#include "serve_child.h"

#include <gtest/gtest.h>

namespace mirvane {
namespace {

namespace codec = base::codec;

base::Result<std::string> on(const testing::TempHome& home, const core::ControlCommand& c) {
  testing::ScopedEnv env;
  env.set("MIRVANE_HOME", home.home().string());
  return core::service_command(std::nullopt, c);
}
base::Result<std::string> act(const testing::TempHome& home, const std::string& action) {
  return on(home, core::command_desktop("act", codec::from_json<codec::Value>(action).value()));
}
std::string bots_of(const testing::TempHome& home) {
  auto r = on(home, core::command_call(std::nullopt, "bots.list", codec::Value::object()));
  EXPECT_TRUE(r.ok()) << r.error().full();
  return r.ok() ? *r : "";
}

TEST(BotActionsOnService, ABotOfAnotherDeviceIsChangedThereAndMirroredHere) {
  testing::TempHome home_a, home_b;
  testing::ServeChild b(home_b);
  ASSERT_TRUE(b.wait_ready()) << b.err();
  testing::ServeChild a(home_a, testing::follow_as_server_b(home_a, home_b));
  ASSERT_TRUE(a.wait_ready()) << a.err();

  const std::string entry = R"({"id":"hook-1","name":"Hook","description":"d","webhook_url":"https://hooks.example/in"})";
  base::Result<std::string> synced = base::Error("not tried");
  ASSERT_TRUE(testing::poll_until([&] {
    synced = act(home_a, R"({"SyncZariBot":{"entry":)" + entry + R"(,"device":"ssh:b"}})");
    return synced.ok();
  })) << synced.error().full() << a.err();
  auto reply = codec::from_json<codec::Value>(*synced).value();
  ASSERT_EQ(reply.as_object().size(), 3u) << *synced;
  EXPECT_EQ(reply.as_object()[0].key, "revision");
  EXPECT_EQ(reply.as_object()[1].key, "instance");
  const codec::Value& bot = *reply.find("result");
  ASSERT_TRUE(bot.is_object()) << *synced;
  EXPECT_EQ(bot.find("device")->as_string(), "ssh:b");
  const std::string id = bot.find("id")->as_string();

  // b made the bot as its own; a holds it as b's only.
  const std::string on_b = bots_of(home_b);
  EXPECT_NE(on_b.find(id), std::string::npos) << on_b;
  EXPECT_EQ(on_b.find("ssh:b"), std::string::npos) << on_b;
  EXPECT_EQ(bots_of(home_a).find(id), std::string::npos);

  // a's mirror names b as the owner, so the chat is opened there.
  auto chat = act(home_a, R"({"BotChat":")" + id + R"("})");
  ASSERT_TRUE(chat.ok()) << chat.error().full() << a.err();
  EXPECT_TRUE(codec::from_json<codec::Value>(*chat).value().find("result")->is_u64()) << *chat;

  // b's refusal comes back as it is, and nothing changes here.
  auto edit = act(home_a, R"({"EditBotProfile":{"id":")" + id +
                              R"(","profile":{"name":"New","avatar":"","description":""}}})");
  ASSERT_FALSE(edit.ok());
  EXPECT_EQ(edit.error().full(), "Zari Bots are managed in Settings → Integrations and cannot be edited here.");

  auto deleted = act(home_a, R"({"DeleteZariBot":{"entry_id":"hook-1","device":"ssh:b"}})");
  ASSERT_TRUE(deleted.ok()) << deleted.error().full();
  EXPECT_TRUE(codec::from_json<codec::Value>(*deleted).value().find("result")->is_null());
  EXPECT_EQ(bots_of(home_b).find(id), std::string::npos);
  // Gone from a's mirror too: a now takes the bot for one of its own.
  auto again = act(home_a, R"({"BotChat":")" + id + R"("})");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().full(), "bot is gone");
}

}  // namespace
}  // namespace mirvane
