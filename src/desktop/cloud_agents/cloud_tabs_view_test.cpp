// The two tabs' views on Qt's offscreen platform over held service calls:
// element ids, which click reaches the card and which its button, the
// switch following the reply, the masked secrets that never copy, and a
// device change while a save runs.
#include "desktop/cloud_agents/cloud_agent_tab.h"
#include "desktop/agent_icons/agent_logo.h"
#include "desktop/cloud_agents/cloud_tab_testing.h"
#include "desktop/cloud_agents/zari_bot_tab.h"
#include "offscreen_app.h"
#include "shots.h"
#include "temp_home.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

using testing::HeldCloudCalls;

// Two agents, the second with neither a display name nor a name. The same text answers both the
// overview and the save call, so either reply leaves the tab connected.
constexpr const char* kConnected =
    R"({"config":{"configured":true,"enabled":true,"base_url":"https://c.example","has_api_key":true,)"
    R"("api_key_hint":"bk_ab…wxyz"},"connected":true,"agents":[{"id":"a1","display_name":"One"},{"id":"a2"}]})";

// The shown widget of that name once the queued shows ran (a redraw's
// dropped ones are hidden until they go).
template <class W = QWidget>
W* child(QWidget& root, const QString& name) {
  // Runs pending events first so that queued shows take effect, then skips hidden widgets: a
  // redraw can leave an old widget with the same name that plain `findChild` might return.
  QCoreApplication::processEvents();
  for (W* w : root.findChildren<W*>(name))
    if (w->isVisible()) return w;
  return nullptr;
}

// An offscreen application and a shown tab over held calls.
struct ShownTab {
  testing::OffscreenApp app;
  // The kit's chosen agent pictures live in this test's own home.
  testing::TempHome home;
  KitContext kit;
  HeldCloudCalls h;
  std::unique_ptr<IntegrationTab> tab;
  // Takes the tab's factory function, so the same setup serves both tabs. `panel` is still true
  // here, so the hub parts are present.
  explicit ShownTab(IntegrationTab* (*make)(CloudTabsDeps, std::optional<std::string>, QWidget*)) {
    CloudTabsDeps deps;
    deps.sources = h.sources();
    deps.kit = &kit;
    tab.reset(make(deps, std::nullopt, nullptr));
    tab->resize(900, 700);
    tab->show();
  }
};

TEST(CloudTabsView, CardsTakeTheirOwnClicksAndTheSwitchFollowsTheReply) {
  ShownTab shown(make_cloud_agent_tab);
  HeldCloudCalls& h = shown.h;
  IntegrationTab* tab = shown.tab.get();
  ASSERT_EQ(h.count("brindlow.overview"), 1);
  EXPECT_NE(child(*tab, "brindlow-loading"), nullptr);
  // The held reply runs inside this call, so the cards can be checked right after it, with no
  // waiting on a service.
  h.answer("brindlow.overview", kConnected);
  ASSERT_NE(child(*tab, "brindlow-agent-card-1"), nullptr);
  auto* logo = child<QLabel>(*tab, "brindlow-logo");
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(logo->size(), QSize(38, 38));
  EXPECT_EQ(child<QPushButton>(*tab, "brindlow-filter-All")->text(), "All (2)");
  mirvane::testing::save_shot(tab, "integrations-cloud-agent-grid");

  // A real mouse event goes to the button, so one that also reached the card would show up here as
  // a second import or an opened chat.
  QTest::mouseClick(child(*tab, "import-brindlow-agent-0"), Qt::LeftButton);
  EXPECT_EQ(h.imports.size(), 1u);
  EXPECT_TRUE(h.opened_bots.empty());
  // Finishes the first import, with no bots returned, before the next click starts another.
  h.import_replies[0](std::vector<core::Bot>{});
  // A click on the card away from its button: chat, the agent imported
  // first.
  QWidget* card = child(*tab, "brindlow-agent-card-1");
  // The point (4, 4) lies in the card's corner, clear of its button. Agent a2 has no bot yet, so
  // the click has to start an import before there is a chat to open.
  QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(4, 4));
  ASSERT_EQ(h.imports.size(), 2u);
  EXPECT_NE(h.imports[1].find("\"a2\""), std::string::npos);

  // The filter renumbers the visible cards.
  h.bots = {testing::cloud_bot("b1", "brindlow", "a1")};
  child<QPushButton>(*tab, "brindlow-filter-Not imported")->click();
  ASSERT_NE(child(*tab, "import-brindlow-agent-0"), nullptr);
  EXPECT_EQ(child(*tab, "brindlow-agent-card-1"), nullptr);

  // The switch shows the stored position until the reply.
  auto* on = child<QCheckBox>(*tab, "brindlow-enabled");
  on->click();
  EXPECT_EQ(h.params("brindlow.set_enabled"), R"({"enabled":false})");
  // The reply is still held, so the switch must not have moved yet.
  EXPECT_TRUE(on->isChecked());
  // This reply is the bare config, without the "config" wrapper and agent list of the overview.
  h.answer("brindlow.set_enabled", R"({"configured":true,"enabled":false,"base_url":"https://c.example",
                                       "has_api_key":true,"api_key_hint":""})");
  EXPECT_FALSE(on->isChecked());
  EXPECT_EQ(child<QLabel>(*tab, "brindlow-state")->text(), "Disabled");
  EXPECT_EQ(child(*tab, "brindlow-grid"), nullptr);
}

TEST(CloudTabsView, SecretsAreMaskedAndNeverCopied) {
  ShownTab shown(make_cloud_agent_tab);
  HeldCloudCalls& h = shown.h;
  IntegrationTab* tab = shown.tab.get();
  h.answer("brindlow.overview", kConnected);
  child<QPushButton>(*tab, "edit-brindlow-config")->click();
  auto* key = child<QLineEdit>(*tab, "brindlow-api-key");
  ASSERT_NE(key, nullptr);
  EXPECT_TRUE(key->isVisible());
  EXPECT_EQ(key->text(), "");
  EXPECT_EQ(key->placeholderText(), "Leave blank to keep saved key (bk_ab…wxyz)");
  EXPECT_EQ(key->echoMode(), QLineEdit::Password);
  EXPECT_EQ(key->contextMenuPolicy(), Qt::NoContextMenu);
  QTest::keyClicks(key, "bk_secret");
  auto* reveal = key->findChild<QAction*>("brindlow-api-key-reveal");
  ASSERT_NE(reveal, nullptr);
  // Shown in plain text first because a QLineEdit in password mode refuses to copy anyway. The
  // check below therefore tests the field's own block.
  reveal->trigger();
  EXPECT_EQ(key->echoMode(), QLineEdit::Normal);
  // A known text on the clipboard makes a copy that got through visible as a change.
  QApplication::clipboard()->setText("before");
  key->selectAll();
  QTest::keySequence(key, QKeySequence::Copy);
  QTest::keySequence(key, QKeySequence::Cut);
  EXPECT_EQ(QApplication::clipboard()->text(), "before");
  // Cut must leave the field's text in place too, not just keep it off the clipboard.
  EXPECT_EQ(key->text(), "bk_secret");
  // Enter saves, with what was typed; the saved form keeps no key.
  QTest::keyClick(key, Qt::Key_Return);
  // The address and enabled flag come from the stored config, as only the key was typed.
  EXPECT_EQ(h.params("brindlow.save"), R"({"base_url":"https://c.example","api_key":"bk_secret","enabled":true})");
  h.answer("brindlow.save", kConnected);
  EXPECT_EQ(key->text(), "");

  // The webhook bot's secret is masked the same way.
  CloudTabsDeps deps;
  deps.sources = h.sources();
  // This second tab shares the held calls with the first, so its requests land in the same lists.
  // It is declared after `shown` and is destroyed before it.
  std::unique_ptr<IntegrationTab> zari(make_zari_bot_tab(deps, std::nullopt, nullptr));
  zari->show();
  h.answer("zari_bot.overview", R"({"config":{"signed_in":true,"enabled":true,"account":"a","relay_url":""},"bots":[]})");
  child<QPushButton>(*zari, "empty-add-zari-bot")->click();
  auto* secret = child<QLineEdit>(*zari, "zari-bot-secret");
  ASSERT_NE(secret, nullptr);
  EXPECT_EQ(secret->echoMode(), QLineEdit::Password);
  QTest::keyClicks(secret, "whsec_abc");
  // No menu choice was made: the mode follows from the typed secret, which begins with "whsec_".
  EXPECT_EQ(child<QPushButton>(*zari, "zari-auth-mode")->text(), "Standard Webhooks (HMAC)");
  {
    QMenu* modes = child<QPushButton>(*zari, "zari-auth-mode")->menu();
    // The menu is never popped up here, so the signal is sent by hand before its check marks are
    // read.
    Q_EMIT modes->aboutToShow();
    ASSERT_EQ(modes->actions().size(), 2);
    EXPECT_FALSE(modes->actions()[0]->isChecked());
    EXPECT_TRUE(modes->actions()[1]->isChecked());
    // Choosing a mode by hand replaces the one taken from the secret, and the second entry brings
    // it back.
    modes->actions()[0]->trigger();
    EXPECT_EQ(child<QPushButton>(*zari, "zari-auth-mode")->text(), "Bearer Token");
    Q_EMIT modes->aboutToShow();
    modes->actions()[1]->trigger();
    EXPECT_EQ(child<QPushButton>(*zari, "zari-auth-mode")->text(), "Standard Webhooks (HMAC)");
  }
  zari->resize(900, 700);
  mirvane::testing::save_shot(zari.get(), "integrations-webhook-bot-editor");
  secret->selectAll();
  QTest::keySequence(secret, QKeySequence::Copy);
  EXPECT_EQ(QApplication::clipboard()->text(), "before");
  child<QPushButton>(*zari, "cancel-zari-bot-form")->click();
  // Checked through the pointer taken earlier: cancelling empties the field itself instead of just
  // hiding the editor.
  EXPECT_EQ(secret->text(), "");
}

TEST(CloudTabsView, WebhookBotCardsAndADeviceChangeDuringASave) {
  ShownTab shown(make_zari_bot_tab);
  HeldCloudCalls& h = shown.h;
  IntegrationTab* tab = shown.tab.get();
  // The first bot has no auth_mode while the second names one, so cards are built from both forms
  // of entry.
  h.answer("zari_bot.overview",
           R"({"config":{"signed_in":true,"enabled":true,"account":"a","relay_url":""},"bots":[)"
           R"({"id":"zb1","name":"One","webhook_url":"https://one.example/h"},)"
           R"({"id":"zb2","name":"Two","webhook_url":"https://two.example/h","auth_mode":"standard_webhooks"}]})");
  for (const char* id : {"zari-bot-card-1", "chat-zari-bot-1", "edit-zari-bot-1", "ask-delete-zari-bot-1"})
    EXPECT_NE(child(*tab, id), nullptr) << id;
  // The Zari Bot mark: its shared agent icon in the square 38 px tile.
  auto* logo = child<QLabel>(*tab, "zari-bot-logo");
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(logo->size(), QSize(38, 38));
  SvgRenderCache renders;
  // The expected icon is drawn with the label's own palette and pixel ratio, so the comparison
  // holds under a light or dark theme and on scaled screens.
  const bool dark = logo->palette().color(QPalette::Window).lightnessF() < 0.5;
  EXPECT_EQ(logo->pixmap().toImage(), builtin_agent_icon(renders, "zari_bot", 24, dark, logo->devicePixelRatioF(),
                                                         logo->palette().color(QPalette::PlaceholderText))
                                          .toImage());
  child<QPushButton>(*tab, "ask-delete-zari-bot-0")->click();
  ASSERT_NE(child(*tab, "confirm-del-zari-bot-0"), nullptr);
  // Asking on the second card must withdraw the question on the first, so at most one of the two
  // confirmations is open.
  child<QPushButton>(*tab, "ask-delete-zari-bot-1")->click();
  EXPECT_EQ(child(*tab, "confirm-del-zari-bot-0"), nullptr);
  ASSERT_NE(child(*tab, "confirm-del-zari-bot-1"), nullptr);
  // Delete on a card does not open its chat.
  EXPECT_TRUE(h.opened_bots.empty());
  EXPECT_TRUE(h.syncs.empty());

  child<QPushButton>(*tab, "add-zari-bot")->click();
  // The add button is hidden while the editor is open.
  EXPECT_EQ(child(*tab, "add-zari-bot"), nullptr);
  QTest::keyClicks(child<QLineEdit>(*tab, "zari-bot-name"), "Three");
  QTest::keyClicks(child<QLineEdit>(*tab, "zari-bot-url"), "https://three.example/h");
  QTest::keyClicks(child<QLineEdit>(*tab, "zari-bot-secret"), "zbot_s");
  child<QPushButton>(*tab, "save-zari-bot-form")->click();
  // The save is still held, so the tab stays busy and the editor cannot be cancelled.
  EXPECT_TRUE(tab->busy());
  EXPECT_FALSE(child<QPushButton>(*tab, "cancel-zari-bot-form")->isEnabled());
  // Switching device drops the running save from the tab's view: it is no longer busy, the editor
  // closes, and an overview is requested for the new device.
  tab->set_device(std::string("peer:9"));
  EXPECT_FALSE(tab->busy());
  EXPECT_EQ(child(*tab, "zari-bot-editor"), nullptr);
  EXPECT_EQ(h.params("zari_bot.overview"), R"({"device":"peer:9"})");
  // The old device's save reply changes nothing.
  h.answer("zari_bot.save", R"({"bot":{"id":"zb3","name":"Three","webhook_url":"https://three.example/h"}})");
  EXPECT_TRUE(h.syncs.empty());
  EXPECT_EQ(child(*tab, "zari-notice"), nullptr);
  // The new device's overview has not been answered, so the loading state must survive the late
  // reply.
  EXPECT_NE(child(*tab, "zari-loading"), nullptr);
}

}  // namespace
}  // namespace mirvane::desktop
