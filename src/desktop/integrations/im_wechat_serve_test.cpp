// The IM channel dialog as a bot's menu opens it, against a real `mirvane
// serve` running the real `jovix` gateway on the WeChat iLink and Telegram
// stand-ins: "Connect" on the WeChat card shows the login's QR code, which
// zbarimg reads back from a grab of the dialog as the stand-in's login
// link; the phone's scan and confirmation (played by the stand-in) turn
// the card into the bound account. Then a Telegram bot connected by its
// token waits for pairing.
#include "desktop/integrations/im_channel_dialog.h"
#include "core/links/control_socket/control_client.h"
#include "eventually.h"
#include "jovix_standin.h"
#include "offscreen_app.h"
#include "platform/process.h"
#include "scoped_env.h"
#include "serve_child.h"
#include "shots.h"

#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

#include <regex>

namespace mirvane::desktop {
namespace {

constexpr char kBotToken[] = "765432:ZYXWVUTSRQPONMLKJIHGFEDCBAzyxwvu01";

std::filesystem::path control_client() {
  return std::filesystem::path(MIRVANE_SOURCE_DIR) / "tests/fixtures/serve/control_client.py";
}

// The control client's answer to one request ('<ok>|<text>').
std::string ask(const mirvane::testing::ChildEnv& env, const std::string& request) {
  auto r = mirvane::testing::run_child({"python3", control_client().string()}, env, "tok " + request + "\n");
  EXPECT_EQ(r.code, 0) << r.err;
  return r.out.substr(0, r.out.find('\n'));
}

// The live widget named `name`: a redrawn card leaves its old widgets
// marked "dropped" until the event loop deletes them.
template <class W = QWidget>
W* live(QWidget* root, const char* name) {
  for (W* w : root->findChildren<W*>(QString::fromLatin1(name))) {
    bool dropped = false;
    for (QObject* o = w; o && o != root; o = o->parent()) dropped = dropped || o->property("dropped").toBool();
    if (!dropped) return w;
  }
  return nullptr;
}

QString label_text(QWidget* root, const char* name) {
  auto* l = live<QLabel>(root, name);
  return l ? l->text() : QString("<none>");
}

// What zbarimg reads in a grab of `widget`, as drawn on the screen; none
// when it finds no code.
std::optional<std::string> read_qr(QWidget* widget, const std::filesystem::path& dir) {
  const QImage grab = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const auto png = dir / "dialog.png";
  if (!grab.save(QString::fromStdString(png.string()), "PNG")) return std::nullopt;
  platform::ProcessSetup setup;
  setup.argv = {"zbarimg", "--raw", "-q", png.string()};
  auto r = platform::run_capture(setup, {}, std::chrono::seconds(60));
  if (!r.ok() || r->status.code != 0) return std::nullopt;
  std::string out = r->out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

TEST(ImWeChatServe, TheDialogShowsTheLoginQrAndTheConfirmedAccount) {
  mirvane::testing::TempHome home;
  mirvane::testing::TempDir pictures;
  mirvane::testing::JovixStandIn wx(mirvane::testing::JovixStandIn::Upstream::ilink);
  mirvane::testing::JovixStandIn tg(mirvane::testing::JovixStandIn::Upstream::telegram);
  mirvane::testing::ChildEnv env = mirvane::testing::child_env(home);
  env["MIRVANE_JOVIX_BIN"] = JOVIX_EXE;
  env["JOVIX_ILINK_BASE_URL"] = wx.base();
  env["JOVIX_ILINK_CDN_URL"] = wx.cdn();
  env["JOVIX_TELEGRAM_BASE_URL"] = tg.base();
  env["MIRVANE_PEER_PORT"] = "0";
  mirvane::testing::ServeChild serve(home, env);
  ASSERT_TRUE(serve.wait_ready()) << serve.err();
  mirvane::testing::ScopedEnv scoped;
  for (const char* name : {"MIRVANE_HOME", "HOME", "XDG_CONFIG_HOME"}) scoped.set(name, env.at(name));

  const std::string made = ask(env, R"({"cmd":"call","method":"bots.create","params":{"profile":)"
                                    R"({"name":"Ada","avatar":"","description":"","agent":"fake"}}})");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(made, m, std::regex(R"re("id":"([^"]+)")re"))) << made;
  const std::string bot = m[1].str();

  mirvane::testing::OffscreenApp app;
  app.app().setQuitOnLastWindowClosed(false);
  QWidget window;
  window.resize(900, 700);
  window.show();
  QPointer<QDialog> dialog = open_service_im_channel_dialog(&window, ImDialogTarget{"bot", bot, "Ada", std::nullopt});
  ASSERT_TRUE(dialog);
  dialog->resize(620, dialog->sizeHint().height());

  // The overview arrives: WeChat is not bound yet.
  ASSERT_TRUE(mirvane::testing::ui_eventually([&] { return live<QPushButton>(dialog, "bot-jovix-wechat-connect"); }))
      << label_text(dialog, "bot-jovix-error").toStdString() << serve.err();
  EXPECT_EQ(label_text(dialog, "bot-jovix-wechat-subtitle"), "Personal WeChat via QR scan");
  EXPECT_EQ(live(dialog, "bot-jovix-wechat-status"), nullptr);
  live<QPushButton>(dialog, "bot-jovix-wechat-connect")->click();

  // The login's QR code and its line.
  ASSERT_TRUE(mirvane::testing::ui_eventually([&] { return live<QLabel>(dialog, "bot-jovix-wechat-qr"); }))
      << label_text(dialog, "bot-jovix-error").toStdString() << serve.err();
  const nlohmann::json logins = wx.control_get("logins")["logins"];
  ASSERT_EQ(logins.size(), 1u) << logins.dump();
  const std::string code = logins[0]["qrcode"].get<std::string>();
  EXPECT_EQ(logins[0]["status"], "wait");
  EXPECT_EQ(label_text(dialog, "bot-jovix-wechat-caption"), "Scan with WeChat");
  EXPECT_EQ(label_text(dialog, "bot-jovix-wechat-message"), "Open WeChat and scan this QR code to bind this bot.");
  ASSERT_NE(live<QPushButton>(dialog, "bot-jovix-wechat-cancel"), nullptr);
  EXPECT_EQ(live(dialog, "bot-jovix-wechat-connect"), nullptr);
  // The picture on the screen holds the upstream's login link, nothing else.
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(read_qr(dialog, pictures.path()), "https://standin.invalid/qr/" + code);
  mirvane::testing::save_shot(dialog, "im-dialog-wechat-qr");

  // The phone scans: the line follows the 2 s poll.
  wx.control("qr", {{"qrcode", code}, {"status", "scaned"}});
  EXPECT_TRUE(mirvane::testing::ui_eventually([&] {
    return label_text(dialog, "bot-jovix-wechat-message") == "Scanned — please confirm on your phone…";
  })) << label_text(dialog, "bot-jovix-wechat-message").toStdString();
  EXPECT_NE(live(dialog, "bot-jovix-wechat-qr"), nullptr);

  // ... and confirms: the card shows the bound account, the QR is gone.
  wx.control("qr", {{"qrcode", code},
                    {"status", "confirmed"},
                    {"bot_token", "wx-token-1"},
                    {"ilink_bot_id", "ada9@im.bot"},
                    {"ilink_user_id", "owner@im.wechat"}});
  ASSERT_TRUE(mirvane::testing::ui_eventually(
      [&] { return label_text(dialog, "bot-jovix-wechat-status") == "● Connected"; }, std::chrono::seconds(90)))
      << label_text(dialog, "bot-jovix-error").toStdString() << serve.err();
  EXPECT_EQ(label_text(dialog, "bot-jovix-notice"), "WeChat connected to Ada.");
  EXPECT_EQ(live(dialog, "bot-jovix-wechat-qr"), nullptr);
  EXPECT_EQ(live(dialog, "bot-jovix-wechat-cancel"), nullptr);
  auto* trash = live<QPushButton>(dialog, "bot-jovix-wechat-ask-del");
  ASSERT_NE(trash, nullptr);
  // A drawn icon, never a glyph that needs an emoji font.
  EXPECT_FALSE(trash->icon().isNull());
  EXPECT_TRUE(trash->text().isEmpty());
  EXPECT_EQ(trash->accessibleName(), "Disconnect");
  EXPECT_NE(label_text(dialog, "bot-jovix-wechat-subtitle"), "Personal WeChat via QR scan");
  // The gateway polls the new bot's updates upstream with its token.
  EXPECT_TRUE(wx.wait_polling("getupdates")) << serve.err();
  EXPECT_EQ(read_qr(dialog, pictures.path()), std::nullopt);

  // A Telegram bot by its token: connected, waiting for its owner's chat.
  live<QPushButton>(dialog, "bot-jovix-tg-connect")->click();
  QLineEdit* token = nullptr;
  ASSERT_TRUE(mirvane::testing::ui_eventually([&] { return (token = live<QLineEdit>(dialog, "bot-jovix-tg-token")); }));
  token->setText(QString::fromLatin1(kBotToken));
  live<QPushButton>(dialog, "bot-jovix-tg-submit")->click();
  ASSERT_TRUE(mirvane::testing::ui_eventually(
      [&] { return label_text(dialog, "bot-jovix-telegram-status") == "● Needs pairing"; }, std::chrono::seconds(90)))
      << label_text(dialog, "bot-jovix-error").toStdString() << serve.err();
  EXPECT_EQ(label_text(dialog, "bot-jovix-notice"), "Telegram connected to Ada. Click Pair to authorize your chat.");
  ASSERT_NE(live<QPushButton>(dialog, "bot-jovix-tg-pair"), nullptr);
  EXPECT_EQ(live<QPushButton>(dialog, "bot-jovix-tg-pair")->text(), "Pair");
  EXPECT_EQ(live<QPushButton>(dialog, "bot-jovix-tg-access")->text(), "Owner only");
  EXPECT_EQ(live(dialog, "bot-jovix-tg-token"), nullptr) << "the token's input goes with its form";
  EXPECT_EQ(label_text(dialog, "bot-jovix-wechat-status"), "● Connected");
  mirvane::testing::save_shot(dialog, "im-dialog-telegram-needs-pairing");

  dialog->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(dialog);
}

}  // namespace
}  // namespace mirvane::desktop
