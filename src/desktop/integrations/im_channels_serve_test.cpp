// The IM Channels tab and the IM channel dialog against a real `mirvane
// serve` running the real `jovix` gateway on the Telegram stand-in: the
// tab shows the gateway's state, a bot's dialog connects a Telegram bot by
// its token, "Pair" copies the gateway's pairing link, the chat that sends
// it is paired, and the tab's row then reads paired and is disconnected.
#include "desktop/integrations/im_channel_dialog.h"
#include "desktop/integrations/integrations_views.h"
#include "desktop/settings/service_settings_calls.h"
#include "core/links/control_socket/control_client.h"
#include "eventually.h"
#include "jovix_standin.h"
#include "scoped_env.h"
#include "serve_child.h"

#include <gtest/gtest.h>

#include <regex>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;
constexpr char kBotToken[] = "654321:ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef01";

std::filesystem::path control_client() {
  return std::filesystem::path(MIRVANE_SOURCE_DIR) / "tests/fixtures/serve/control_client.py";
}

// The control client's answer to one request ('<ok>|<text>').
std::string ask(const mirvane::testing::ChildEnv& env, const std::string& request) {
  // A failing client marks the test failed but does not stop it, so the caller still gets whatever
  // was printed.
  auto r = mirvane::testing::run_child({"python3", control_client().string()}, env, "tok " + request + "\n");
  EXPECT_EQ(r.code, 0) << r.err;
  // Keeps the first line only; with no newline, find gives npos and the whole output is returned.
  return r.out.substr(0, r.out.find('\n'));
}

ServiceTransport local() {
  return [](std::string_view method, const codec::Value& params) { return core::local_service_call(method, params); };
}
// Runs the job on the calling thread before returning. With inline_post doing the same for the
// reply, work handed to the two is finished when the call that started it returns, so the test can
// check results on the next line without an event loop.
BlockingRunner inline_runner() {
  return [](std::function<void()> job) { job(); };
}
Post inline_post() {
  return [](std::function<void()> f) { f(); };
}

// Follows one account from creation to removal, and each stage needs the state left by the one
// before. ASSERT is used where later lines would read a missing value, EXPECT where the test can
// go on.
TEST(ImChannelsServe, TheTabShowsTheGatewayAndTheDialogPairsATelegramBot) {
  mirvane::testing::TempHome home;
  mirvane::testing::JovixStandIn tg(mirvane::testing::JovixStandIn::Upstream::telegram);
  mirvane::testing::ChildEnv env = mirvane::testing::child_env(home);
  env["MIRVANE_JOVIX_BIN"] = JOVIX_EXE;
  env["JOVIX_TELEGRAM_BASE_URL"] = tg.base();
  env["MIRVANE_PEER_PORT"] = "0";
  mirvane::testing::ServeChild serve(home, env);
  ASSERT_TRUE(serve.wait_ready()) << serve.err();
  mirvane::testing::ScopedEnv scoped;
  // Copies the child's home variables into this process, so that code called here works out the
  // same paths as the child. The at() call throws if child_env left one of them out.
  for (const char* name : {"MIRVANE_HOME", "HOME", "XDG_CONFIG_HOME"}) scoped.set(name, env.at(name));

  // The dialog works on a bot that already exists, so one is made through the control client
  // first.
  const std::string made = ask(env, R"({"cmd":"call","method":"bots.create","params":{"profile":)"
                                    R"({"name":"Ada","avatar":"","description":"","agent":"fake"}}})");
  std::smatch m;
  // Takes the first id in the reply: from {"id":"b1","name":"Ada"} the group holds b1. The literal
  // needs its own delimiter because the pattern contains a bracket followed by a quote, which
  // would end a plain raw string.
  ASSERT_TRUE(std::regex_search(made, m, std::regex(R"re("id":"([^"]+)")re"))) << made;
  const std::string bot = m[1].str();

  Keymap keymap{std::nullopt};
  std::vector<std::string> copied;
  SettingsDesktop desktop;
  desktop.copy_text = [&](const std::string& t) { copied.push_back(t); };
  Settings settings(std::make_shared<ServiceSettingsCalls>(local(), inline_runner(), inline_post(),
                                                           home.root() / "autostart" / "mirvane-desktop.desktop",
                                                           "/usr/bin/mirvane"),
                    keymap, desktop);
  settings.reload_im_channels();
  ASSERT_FALSE(settings.im_error()) << *settings.im_error() << serve.err();
  ASSERT_TRUE(settings.im_overview());
  EXPECT_TRUE(settings.im_overview()->config.binary_found);
  EXPECT_NE(im_gateway_badge(settings.im_overview()->config).text, "Sidecar missing");
  // The baseline for the end of the test: the gateway is found, yet no account exists.
  EXPECT_TRUE(im_channel_rows(settings.im_overview()).empty());

  // The bot's dialog: Telegram by its token, then Pair.
  std::vector<std::string> dialog_copied;
  ImDialogDesktop dialog_desktop;
  dialog_desktop.copy_text = [&](const std::string& t) { dialog_copied.push_back(t); };
  ImChannelDialogModel dialog(ImDialogTarget{"bot", bot, "Ada", std::nullopt},
                              service_im_dialog_call(local(), inline_runner(), inline_post()), dialog_desktop);
  // No reload is asked for: the constructor has already fetched the overview, and the inline
  // runner let it finish.
  ASSERT_TRUE(dialog.overview()) << dialog.error().value_or("");
  dialog.open_telegram_form();
  dialog.connect_telegram(std::string("  ") + kBotToken + " ");
  ASSERT_FALSE(dialog.error()) << *dialog.error() << serve.err();
  EXPECT_EQ(dialog.notice(), "Telegram connected to Ada. Click Pair to authorize your chat.");
  auto binding = dialog.binding_for_channel("telegram");
  ASSERT_TRUE(binding);
  // The token alone connects the bot; no chat has been authorized yet.
  EXPECT_EQ(im_telegram_status(*binding).text, "Needs pairing");
  const std::string account = binding->binding.account_id;

  dialog.open_pairing_link(account);
  ASSERT_EQ(dialog_copied.size(), 1u) << dialog.error().value_or("");
  std::smatch start;
  ASSERT_TRUE(std::regex_search(dialog_copied[0], start, std::regex(R"(^https://t\.me/[^?]+\?start=(\S+)$)")))
      << dialog_copied[0];
  EXPECT_EQ(dialog.last_link_account(), account);

  // The owner's chat sends the link's start command and is paired.
  tg.control("message", {{"token", kBotToken}, {"chat_id", 4242}, {"text", "/start " + start[1].str()}});
  // Exactly one message sent back under this token shows that the gateway has handled the start
  // command.
  ASSERT_EQ(tg.calls("sendMessage", kBotToken, 1).size(), 1u) << serve.err();
  // The binding is read from the dialog's own copy of the overview, so each try reloads it;
  // without that the status could not change between tries.
  ASSERT_TRUE(mirvane::testing::eventually([&] {
    dialog.reload_overview();
    auto b = dialog.binding_for_channel("telegram");
    return b && im_telegram_status(*b).text == "Paired";
  })) << serve.err();

  // The tab lists the account, bound to the bot, paired.
  settings.reload_im_channels();
  const auto rows = im_channel_rows(settings.im_overview());
  ASSERT_EQ(rows.size(), 1u);
  // The row's label is looked up in the target list given here, which is why the bot's id has to
  // match. The last argument says that no pairing link was made from the tab.
  const ImRowView row = im_row_view(rows[0], {{"bot", bot, "Ada"}}, std::nullopt);
  EXPECT_EQ(row.channel_name, "Telegram");
  EXPECT_EQ(row.target_label, "Ada");
  EXPECT_TRUE(row.paired);
  EXPECT_FALSE(row.pair_button);

  // The same two steps as in the tab: the trash button asks, the confirming button disconnects.
  settings.ask_im_disconnect(account);
  settings.disconnect_im_account(account);
  EXPECT_FALSE(settings.im_error()) << *settings.im_error();
  EXPECT_EQ(settings.im_notice(), "IM channel disconnected.");
  // Nothing is reloaded in between, so disconnecting must itself bring the overview up to date.
  EXPECT_TRUE(im_channel_rows(settings.im_overview()).empty());
}

}  // namespace
}  // namespace mirvane::desktop
