// The IM channel dialog's state and actions against a scripted service:
// the first load, the Telegram token form and connect, the pairing link
// held until its expiry, the WeChat login polled every 2 s to its end, a
// late poll of a cancelled login, the disconnect, and the cards' rules.
#include "desktop/integrations/im_channel_dialog_model.h"
#include "desktop/integrations/scripted_service_testing.h"
#include "desktop/integrations/im_channel_dialog.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

using testing::json;
using testing::ScriptedService;

constexpr char kLink[] = R"({"token":"tok1","url":"https://t.me/ada_bot?start=tok1","expiresAt":1000000})";

std::string telegram_binding(bool owner_only, std::string_view senders) {
  return std::string(R"([{"account_id":"tg1","channel":"telegram","target_kind":"bot","target_id":"b1","owner_only":)") +
         (owner_only ? "true" : "false") + R"(,"allowed_senders":)" + std::string(senders) + "}]";
}

struct Dialog {
  ScriptedService service;
  std::vector<std::string> copied, opened;
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
  int64_t now = 0;
  int changes = 0;
  std::unique_ptr<ImChannelDialogModel> model;

  explicit Dialog(std::optional<std::string> device = std::nullopt, std::string kind = "bot") {
    ImDialogDesktop desktop;
    desktop.copy_text = [this](const std::string& t) { copied.push_back(t); };
    desktop.open_address = [this](const std::string& a) { opened.push_back(a); };
    desktop.after = [this](std::chrono::milliseconds d, std::function<void()> fn) { timers.emplace_back(d, std::move(fn)); };
    desktop.now_ms = [this] { return now; };
    model = std::make_unique<ImChannelDialogModel>(ImDialogTarget{kind, "b1", "Ada", std::move(device)},
                                                   service_im_dialog_call(service.transport(), service.runner(),
                                                                          ScriptedService::post()),
                                                   std::move(desktop));
    model->changed.connect([this] { ++changes; });
  }
  // Runs the timers due so far (one round).
  void tick() {
    auto due = std::move(timers);
    timers.clear();
    for (auto& [delay, fn] : due) fn();
  }
};

TEST(ImChannelDialogModel, OneLoadAtCreationAndItsFailureKeepsNoOverview) {
  Dialog d;
  EXPECT_TRUE(d.model->loading());
  ASSERT_EQ(d.service.jobs.size(), 1u);
  d.service.answers["jovix.overview"].push_back(base::Error("refused").context("Mirvane closed the connection"));
  d.service.run();
  EXPECT_EQ(d.service.methods(), std::vector<std::string>{"jovix.overview"});
  EXPECT_EQ(d.service.params_of("jovix.overview"), "{}");
  EXPECT_FALSE(d.model->loading());
  EXPECT_EQ(d.model->error(), "Mirvane closed the connection: refused");
  EXPECT_FALSE(d.model->overview());
}

TEST(ImChannelDialogModel, TelegramTokenIsTrimmedRefusedWhenBlankAndTheFormCloses) {
  Dialog d(std::string("peer:mac"));
  d.service.answer("jovix.overview", testing::jovix_overview("[]", "[]"));
  d.service.run();
  d.model->open_telegram_form();
  const uint64_t input = d.model->token_input();
  EXPECT_NE(input, 0u);
  EXPECT_TRUE(d.model->telegram_form_open());

  d.model->connect_telegram(" \t ");
  EXPECT_EQ(d.model->error(), "Paste the Telegram bot token from @BotFather.");
  EXPECT_TRUE(d.service.jobs.empty());
  d.model->token_edited();
  EXPECT_FALSE(d.model->error());

  d.service.fail("jovix.telegram_connect", "invalid bot token");
  d.model->connect_telegram("  123:abc ");
  EXPECT_TRUE(d.model->telegram_connecting());
  d.model->connect_telegram("123:abc");  // ignored while connecting
  EXPECT_EQ(d.service.jobs.size(), 1u);
  d.service.run();
  EXPECT_EQ(d.service.params_of("jovix.telegram_connect"),
            R"({"botToken":"123:abc","target_kind":"bot","target_id":"b1","device":"peer:mac"})");
  EXPECT_EQ(d.model->error(), "invalid bot token");
  EXPECT_TRUE(d.model->telegram_form_open()) << "a failure keeps the form";
  EXPECT_EQ(d.model->token_input(), input);

  d.service.answer("jovix.telegram_connect",
                   std::string(R"({"account":{"id":"tg1","channel":"telegram"},"bot":{"id":"9"},"link":)") + kLink +
                       R"(,"overview":)" + testing::jovix_overview(R"([{"id":"tg1","channel":"telegram"}])",
                                                                   telegram_binding(true, "[]")) +
                       "}");
  d.model->connect_telegram("123:abc");
  d.service.run();
  EXPECT_FALSE(d.model->telegram_form_open());
  EXPECT_EQ(d.model->token_input(), 0u) << "the input is dropped with the form";
  EXPECT_EQ(d.model->notice(), "Telegram connected to Ada. Click Pair to authorize your chat.");
  const auto b = d.model->binding_for_channel("telegram");
  ASSERT_TRUE(b);
  EXPECT_EQ(im_telegram_status(*b).text, "Needs pairing");

  // The link of the connect reply is used while it lasts: no call.
  d.now = 999999;
  d.model->open_pairing_link("tg1");
  EXPECT_TRUE(d.service.jobs.empty());
  EXPECT_EQ(d.copied, std::vector<std::string>{"https://t.me/ada_bot?start=tok1"});
  EXPECT_EQ(d.opened, d.copied);
  EXPECT_EQ(d.model->last_link_account(), "tg1");
  EXPECT_EQ(d.model->notice(), "Telegram connected to Ada. Click Pair to authorize your chat.");

  // After its expiry a new one is made.
  d.now = 1000000;
  d.service.answer("jovix.create_link",
                   R"({"token":"tok2","url":"https://t.me/ada_bot?start=tok2","expiresAt":2000000})");
  d.model->open_pairing_link("tg1");
  d.service.run();
  EXPECT_EQ(d.service.params_of("jovix.create_link"), R"({"account_id":"tg1","device":"peer:mac"})");
  EXPECT_EQ(d.copied.back(), "https://t.me/ada_bot?start=tok2");
  EXPECT_EQ(d.model->notice(), "Pairing link opened and copied — open or paste it in Telegram.");
  EXPECT_EQ(d.model->pairing_links().at("tg1").expires_at, 2000000);
}

TEST(ImChannelDialogModel, APairingLinkThatIsNotAWebAddressIsCopiedButNotOpened) {
  Dialog d;
  d.service.run();
  d.service.answer("jovix.create_link", R"({"token":"t","url":"file:///etc/passwd","expiresAt":5})");
  d.model->open_pairing_link("tg1");
  d.service.run();
  EXPECT_EQ(d.copied, std::vector<std::string>{"file:///etc/passwd"});
  EXPECT_TRUE(d.opened.empty());
  EXPECT_TRUE(d.model->error());
}

TEST(ImChannelDialogModel, WeChatLoginIsPolledEveryTwoSecondsUntilConfirmed) {
  Dialog d(std::nullopt, "group");
  d.service.answer("jovix.overview", testing::jovix_overview("[]", "[]"));
  d.service.run();
  d.model->open_telegram_form();
  d.service.answer("jovix.wechat_login_start",
                   R"({"sessionId":"s1","qrCode":"c","qrCodeImg":"https://login.example/qr?c=1","expiresAt":"x"})");
  for (const char* status : {"wait", "scaned", "scaned", "confirmed"})
    d.service.answer("jovix.wechat_login_poll", std::string(R"({"status":")") + status + R"(","account":null})");
  d.service.answer("jovix.overview", testing::jovix_overview("[]", "[]"));
  d.model->start_wechat_login();
  EXPECT_TRUE(d.model->wechat_starting());
  EXPECT_FALSE(d.model->telegram_form_open());
  EXPECT_NE(d.model->token_input(), 0u) << "the token input is kept";
  d.service.run();
  ASSERT_TRUE(d.model->wechat_login());
  EXPECT_TRUE(d.model->wechat_login()->qr_svg);
  EXPECT_EQ(d.service.params_of("jovix.wechat_login_poll"), R"({"sessionId":"s1","target_kind":"group","target_id":"b1"})");
  std::vector<std::string> seen = {d.model->wechat_login()->status};
  while (!d.timers.empty()) {
    EXPECT_EQ(d.timers.front().first, std::chrono::milliseconds(2000));
    d.tick();
    d.service.run();
    if (d.model->wechat_login()) seen.push_back(d.model->wechat_login()->status);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"wait", "scaned", "scaned"}));
  std::vector<std::string> polls;
  for (const std::string& m : d.service.methods())
    if (m != "jovix.overview") polls.push_back(m);
  EXPECT_EQ(polls.size(), 5u);  // the start and four polls
  EXPECT_FALSE(d.model->wechat_login());
  EXPECT_FALSE(d.model->wechat_polling());
  EXPECT_EQ(d.model->notice(), "WeChat connected to Ada.");
  EXPECT_EQ(d.service.methods().back(), "jovix.overview");
}

TEST(ImChannelDialogModel, ExpiredStopsThePollAndALatePollOfACancelledLoginChangesNothing) {
  Dialog d;
  d.service.run();
  d.service.answer("jovix.wechat_login_start", R"({"sessionId":"s1","qrCode":"c","qrCodeImg":"x","expiresAt":"x"})");
  d.service.answer("jovix.wechat_login_poll", R"({"status":"expired"})");
  d.model->start_wechat_login();
  d.service.run();
  EXPECT_EQ(d.model->wechat_login()->status, "expired");
  EXPECT_EQ(im_wechat_message(d.model->wechat_login()->status), "QR code expired. Cancel and click Connect again.");
  EXPECT_TRUE(d.timers.empty());
  EXPECT_FALSE(d.model->wechat_polling());

  // A new login; its poll is on its way when the user cancels.
  d.service.answer("jovix.wechat_login_start",
                   std::string(R"({"sessionId":"s2","qrCode":"c","qrCodeImg":")") + std::string(8000, 'q') +
                       R"(","expiresAt":"x"})");
  d.model->start_wechat_login();
  d.service.run_one();  // the start; its first poll is held
  ASSERT_TRUE(d.model->wechat_login());
  EXPECT_FALSE(d.model->wechat_login()->qr_svg) << "a text too long for a QR code shows none";
  d.model->cancel_wechat_login();
  const int changes = d.changes;
  d.service.run();  // the poll fails, late
  EXPECT_FALSE(d.model->error());
  EXPECT_EQ(d.changes, changes);
  EXPECT_TRUE(d.timers.empty());
}

TEST(ImChannelDialogModel, RepliesAfterTheDialogClosedAreDropped) {
  Dialog d;
  d.service.answer("jovix.overview", testing::jovix_overview("[]", "[]"));
  d.model.reset();
  d.service.run();
  EXPECT_EQ(d.changes, 0);
}

TEST(ImChannelDialogModel, DisconnectForgetsTheLinkAndAccessChoicesAlwaysSave) {
  Dialog d;
  d.service.answer("jovix.overview", testing::jovix_overview(R"([{"id":"tg1","channel":"telegram","status":"active"}])",
                                                             telegram_binding(true, "[]")));
  d.service.run();
  d.service.answer("jovix.create_link", kLink);
  d.model->open_pairing_link("tg1");
  d.service.run();
  ASSERT_TRUE(d.model->pairing_links().contains("tg1"));

  const auto b = d.model->binding_for_channel("telegram");
  ASSERT_TRUE(b);
  EXPECT_EQ(im_card_subtitle(b, "telegram"), "tg1");
  d.service.answer("jovix.save_binding", testing::jovix_overview("[]", telegram_binding(true, R"(["42"])")));
  d.model->save_binding(im_access_choice(*b, im_card_subtitle(b, "telegram"), true));
  d.service.run();
  EXPECT_EQ(d.service.params_of("jovix.save_binding"),
            R"({"account_id":"tg1","channel":"telegram","label":"tg1","target_id":"b1","target_kind":"bot",)"
            R"("owner_only":true,"enabled":true})");
  EXPECT_EQ(im_telegram_status(*d.model->binding_for_channel("telegram")).text, "Paired");

  d.model->ask_disconnect("tg1");
  EXPECT_EQ(d.model->confirm_disconnect(), "tg1");
  d.service.answer("jovix.disconnect_account", testing::jovix_overview("[]", "[]"));
  d.model->disconnect_account("tg1");
  EXPECT_FALSE(d.model->confirm_disconnect());
  d.service.run();
  EXPECT_EQ(d.model->notice(), "IM channel disconnected.");
  EXPECT_FALSE(d.model->pairing_links().contains("tg1"));
  EXPECT_FALSE(d.model->binding_for_channel("telegram"));
  EXPECT_EQ(im_card_subtitle(std::nullopt, "wechat"), "Personal WeChat via QR scan");
}

TEST(ImChannelDialogModel, CardStatusRules) {
  struct Case {
    std::optional<std::string> account_status;
    bool owner_only;
    bool senders;
    std::string telegram, wechat;
  };
  const std::vector<Case> cases = {
      {"expired", true, true, "Expired", "Expired"},
      {"Expired", true, false, "Needs pairing", "Connected"},
      {"expired ", false, false, "Connected", "Connected"},
      {std::nullopt, true, true, "Paired", "Connected"},
      {"active", false, true, "Paired", "Connected"},
  };
  for (const Case& c : cases) {
    ImChannelBinding b;
    b.binding.owner_only = c.owner_only;
    if (c.senders) b.binding.allowed_senders = {"42"};
    if (c.account_status) {
      b.account.emplace();
      b.account->status = *c.account_status;
    }
    EXPECT_EQ(im_telegram_status(b).text, c.telegram) << c.account_status.value_or("-");
    EXPECT_EQ(im_wechat_status(b).text, c.wechat) << c.account_status.value_or("-");
  }
  for (const auto& [status, message] : std::vector<std::pair<std::string, std::string>>{
           {"wait", "Open WeChat and scan this QR code to bind this bot."},
           {"Scanned", "Open WeChat and scan this QR code to bind this bot."},
           {"scaned", "Scanned — please confirm on your phone…"},
           {"confirmed", "Connected!"}})
    EXPECT_EQ(im_wechat_message(status), message) << status;
}

}  // namespace
}  // namespace mirvane::desktop
