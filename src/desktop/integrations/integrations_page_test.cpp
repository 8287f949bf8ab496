// The Integrations page and the IM channel dialog on Qt's offscreen
// platform: the tabs in order and the tab a click shows, the connector
// card's switch that waits for the reply, given tab contents, the IM rows
// with their pairing button, and the Telegram token input: masked with a
// show/hide toggle, never copied or cut, dropped with its form.
#include "desktop/integrations/im_channel_dialog.h"
#include "desktop/integrations/integrations_page.h"
#include "desktop/integrations/scripted_service_testing.h"
#include "eventually.h"
#include "desktop/style/window_style.h"
#include "desktop/theme/theme_build.h"
#include "offscreen_app.h"
#include "shots.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QPointer>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

using testing::ScriptedSettings;

// The live widget named `name`: rebuilt rows leave their old widgets
// marked "dropped" until the event loop deletes them.
template <class W = QWidget>
W* find(QWidget* root, const char* name) {
  for (W* w : root->findChildren<W*>(QString::fromLatin1(name))) {
    bool dropped = false;
    // Looks at the widget and its parents up to `root`, because the mark may sit on a row while
    // the name belongs to a button inside it. `root` itself is not checked.
    for (QObject* o = w; o && o != root; o = o->parent()) dropped = dropped || o->property("dropped").toBool();
    if (!dropped) return w;
  }
  // Null when nothing live has the name; several tests use this to show that a widget is gone.
  return nullptr;
}

// Walks one page through its tabs in a single run, so each step starts from the state the last one
// left: first Connectors, then given contents, then IM Channels.
TEST(IntegrationsPage, TabsConnectorCardAndIMRows) {
  mirvane::testing::OffscreenApp app;
  ScriptedSettings s;
  MirrorState state;
  // The mirror's only bot. The IM rows take the name "Ada" from here, since a binding carries just
  // the id "b1".
  state.store.bots = {testing::json(R"({"id":"b1","name":"Ada"})")};
  IntegrationsPage page(*s.settings, [&] { return &state; }, nullptr);
  page.resize(900, 640);
  page.show();
  // The reply is scripted before the page is selected, because the selection is what starts the
  // load.
  s.service.answer("connectors.overview", testing::pelluro_overview("cloud", false, false));
  s.settings->select_page(SettingsPage::Integrations);
  s.service.run();

  // The four tabs, left to right, by their English labels.
  auto* strip = find(&page, "integrations-tabs");
  ASSERT_NE(strip, nullptr);
  std::vector<std::string> order;
  // Reads the layout and not the child list, so the order checked is the one on screen. The
  // closing stretch has no widget and is skipped by the cast.
  for (int i = 0; i < strip->layout()->count(); ++i)
    if (auto* b = qobject_cast<QPushButton*>(strip->layout()->itemAt(i)->widget()))
      order.push_back(b->objectName().toStdString());
  EXPECT_EQ(order, (std::vector<std::string>{"Connectors", "Cloud Agent", "Zari Bot", "IM Channels"}));
  EXPECT_TRUE(find<QPushButton>(&page, "Connectors")->isChecked());

  // Switched off: "Disabled"; the switch keeps showing off until the reply.
  EXPECT_EQ(find<QLabel>(&page, "connectors-state")->text(), "Disabled");
  // The card is built once and never replaced, so this pointer stays good through the redraws
  // below.
  auto* enabled = find<QCheckBox>(&page, "connectors-enabled");
  EXPECT_FALSE(enabled->isChecked());
  s.service.answer("connectors.set_enabled", testing::pelluro_config("cloud", true));
  s.service.answer("connectors.overview", testing::pelluro_overview("cloud", true, true));
  // Two replies are waiting: the switch's config and the overview that is fetched again after
  // switching on.
  enabled->click();
  // The click did flip the box; the page's handler has put it back, and it stays off until the
  // replies are run.
  EXPECT_FALSE(enabled->isChecked());
  s.service.run();
  EXPECT_TRUE(enabled->isChecked());
  EXPECT_EQ(find<QLabel>(&page, "connectors-state")->text(), "Connected");
  mirvane::testing::save_shot(&page, "integrations-connectors-tab");
  // Another theme after the page was built: the card takes its colours.
  page.setPalette(theme_palette(build_theme("default-dark", true, Typography{})));
  QCoreApplication::processEvents();
  mirvane::testing::save_shot(&page, "integrations-connectors-tab-dark");
  {
    QWidget* card = find(&page, "connectors-card");
    ASSERT_NE(card, nullptr);
    const QImage picture = card->grab().toImage();
    // The point lies 4 pixels above the card's bottom edge, inside its 12 pixel margin, so it hits
    // bare background and no text. Lightness runs from 0 to 255, and below 128 counts as dark.
    EXPECT_LT(picture.pixelColor(card->width() / 2, card->height() - 4).lightness(), 128);
  }
  // A default palette undoes the dark one, so the later pictures have the usual colours.
  page.setPalette(QPalette());

  // A connector list given later shows under the card; its notice shows
  // between them, and the empty text takes it away.
  auto* list = new QLabel("list");
  page.set_tab_content(IntegrationsTab::Connectors, list);
  // The service is on and connected at this point, which is what lets the list show. `isHidden`
  // reads the widget's own flag, whatever its parents do.
  EXPECT_FALSE(list->isHidden());
  auto* notice = find<QLabel>(&page, "connectors-notice");
  EXPECT_TRUE(notice->isHidden());
  s.settings->set_connectors_notice("Waiting for Mail authorization in your browser…");
  EXPECT_FALSE(notice->isHidden());
  EXPECT_EQ(notice->text(), "Waiting for Mail authorization in your browser…");
  s.settings->set_connectors_notice("");
  EXPECT_TRUE(notice->isHidden());
  // Given while Connectors is still shown, so the content has to wait on its page until the tab is
  // clicked.
  auto* agents = new QLabel("agents");
  page.set_tab_content(IntegrationsTab::CloudAgent, agents);
  find<QPushButton>(&page, "Cloud Agent")->click();
  EXPECT_TRUE(agents->isVisibleTo(&page));

  // IM Channels loads when clicked; its rows follow the overview.
  s.service.answer("jovix.overview", testing::jovix_overview(
                                         R"([{"id":"tg1","channel":"telegram","externalId":"@ada_bot","status":"active"},
                                             {"id":"w1","channel":"wechat","status":"expired"}])",
                                         R"([{"account_id":"tg1","channel":"telegram","target_id":"b1"}])"));
  find<QPushButton>(&page, "IM Channels")->click();
  s.service.run();
  EXPECT_EQ(find<QLabel>(&page, "jovix-state")->text(), "Running");
  EXPECT_TRUE(find<QCheckBox>(&page, "jovix-enabled")->isChecked());
  // Row 0 is tg1, bound to b1, and shows that bot's name; row 1 is w1, which has no binding.
  EXPECT_EQ(find<QPushButton>(&page, "jovix-bind-target-0")->text(), "Ada");
  EXPECT_EQ(find<QPushButton>(&page, "jovix-bind-target-1")->text(), "Unbound");
  EXPECT_EQ(find<QLabel>(&page, "jovix-title-0")->text(), "@ada_bot");
  // The title comes from the service, so it must not be read as markup.
  EXPECT_EQ(find<QLabel>(&page, "jovix-title-0")->textFormat(), Qt::PlainText);
  EXPECT_EQ(find<QPushButton>(&page, "jovix-tg-pair-1"), nullptr) << "WeChat has no pairing";
  mirvane::testing::save_shot(&page, "integrations-im-channels-tab");
  s.service.answer("jovix.create_link", R"({"token":"t","url":"https://t.me/ada_bot?start=t","expiresAt":99999999999999})");
  find<QPushButton>(&page, "jovix-tg-pair-0")->click();
  s.service.run();
  // The link is checked in the list the scripted settings keep and not on the system clipboard.
  EXPECT_EQ(s.copied, std::vector<std::string>{"https://t.me/ada_bot?start=t"});
  EXPECT_EQ(find<QLabel>(&page, "jovix-notice")->text(), "Pairing link copied to clipboard.");
  QApplication::processEvents();
  // Looked up again by name, because a redraw can replace the row and leave the old button marked
  // as dropped.
  EXPECT_EQ(find<QPushButton>(&page, "jovix-tg-pair-0")->text(), "Link copied");

  // Row 1 is the WeChat account. The first click only asks; the button that disconnects appears
  // after it.
  find<QPushButton>(&page, "jovix-ask-disconnect-1")->click();
  QApplication::processEvents();
  ASSERT_NE(find<QPushButton>(&page, "jovix-confirm-disc-1"), nullptr);
  // The reply lists no accounts at all, so the Telegram row goes too although only w1 was
  // disconnected: the page follows the reply and does not edit its rows itself.
  s.service.answer("jovix.disconnect_account", testing::jovix_overview("[]", "[]"));
  find<QPushButton>(&page, "jovix-confirm-disc-1")->click();
  s.service.run();
  QApplication::processEvents();
  // No device was picked, so the request names none.
  EXPECT_EQ(s.service.params_of("jovix.disconnect_account"), R"({"account_id":"w1"})");
  ASSERT_NE(find<QLabel>(&page, "jovix-empty"), nullptr);
  EXPECT_TRUE(find<QLabel>(&page, "jovix-empty")->text().startsWith("No bots are connected to IM channels yet."));
}

// Signed out of the cloud account: the sign-in card alone, its link to the
// Cloud account page, and no list even when one is given.
TEST(IntegrationsPage, SignedOutConnectorsShowOnlyTheSignInCard) {
  mirvane::testing::OffscreenApp app;
  ScriptedSettings s;
  MirrorState state;
  IntegrationsPage page(*s.settings, [&] { return &state; }, nullptr);
  page.resize(900, 420);
  page.show();
  // Given before the first load, to show that having a list does not make it visible.
  auto* list = new QLabel("list");
  page.set_tab_content(IntegrationsTab::Connectors, list);
  s.service.answer("connectors.overview", testing::pelluro_overview("none", false, false));
  s.settings->select_page(SettingsPage::Integrations);
  s.service.run();
  QApplication::processEvents();

  auto* card = find(&page, "connectors-sign-in");
  ASSERT_NE(card, nullptr);
  EXPECT_TRUE(card->isVisibleTo(&page));
  // The title label has no object name, so it is searched for by its text.
  bool titled = false;
  for (QLabel* l : card->findChildren<QLabel*>()) titled = titled || l->text() == "Sign in to enable Connectors";
  EXPECT_TRUE(titled);
  EXPECT_EQ(find<QLabel>(&page, "connectors-sign-in-text")->text(),
            "Sign in in Cloud account to connect third-party services and use them in chat.");
  auto* go = find<QPushButton>(&page, "connectors-go-cloud-account");
  ASSERT_NE(go, nullptr);
  EXPECT_TRUE(go->isVisibleTo(&page));
  EXPECT_EQ(go->text(), "Go to Cloud account");
  EXPECT_FALSE(find(&page, "connectors-card")->isVisibleTo(&page));
  // The switch is not hidden itself. `isVisibleTo` also looks at the parents between it and the
  // page, and the card around it is hidden.
  EXPECT_FALSE(find(&page, "connectors-enabled")->isVisibleTo(&page));
  EXPECT_FALSE(list->isVisibleTo(&page));
  EXPECT_FALSE(find(&page, "connectors-error")->isVisibleTo(&page));
  mirvane::testing::save_shot(&page, "integrations-connectors-sign-in");

  // The click only changes the page in the Settings entity; no window is there to follow it.
  go->click();
  EXPECT_EQ(s.settings->page(), SettingsPage::CloudAccount);
}

// In a scroll area that sizes its widget, as the settings window holds the
// page: the signed-out Connectors tab has nothing to scroll while a tall
// Cloud Agent tab (wrapped text, whose height follows the width) waits
// behind it.
TEST(IntegrationsPage, AShortTabHasNothingToScrollBesideATallOne) {
  mirvane::testing::OffscreenApp app;
  ScriptedSettings s;
  MirrorState state;
  // Declared after the settings and the mirror state, so it is destroyed first and takes the page
  // with it while both still exist.
  QScrollArea area;
  area.setWidgetResizable(true);
  auto* page = new IntegrationsPage(*s.settings, [&] { return &state; }, nullptr);
  // The scroll area owns the page from here on, which is why it is made with `new`.
  area.setWidget(page);
  area.resize(900, 600);
  area.show();
  // 46 characters repeated 400 times make 18,400, which wrapped at about 900 pixels stand far
  // taller than the 600 pixel area.
  auto* tall = new QLabel(QString("Rules for the cloud agent, one after another. ").repeated(400));
  tall->setWordWrap(true);
  page->set_tab_content(IntegrationsTab::CloudAgent, tall);
  s.service.answer("connectors.overview", testing::pelluro_overview("none", false, false));
  s.settings->select_page(SettingsPage::Integrations);
  s.service.run();
  QScrollBar* bar = area.verticalScrollBar();
  // `far` says whether there should be something to scroll; a maximum of 0 means the page fits.
  // The layout can take several rounds of events to settle, so the check is tried through
  // `eventually` and events are handled each time.
  auto scrolls = [&](bool far) {
    return mirvane::testing::eventually([&] {
      QApplication::processEvents();
      return (bar->maximum() > 0) == far;
    });
  };
  EXPECT_TRUE(scrolls(false)) << bar->maximum();

  // Shows that the tall text really does scroll, without which the checks on the short tab would
  // prove nothing.
  find<QPushButton>(page, "Cloud Agent")->click();
  EXPECT_TRUE(scrolls(true));
  // Going back must shrink the page again: its height has to follow the shown tab, not the tallest
  // one seen so far.
  find<QPushButton>(page, "Connectors")->click();
  EXPECT_TRUE(scrolls(false)) << bar->maximum();
}

// Takes one dialog through typing, revealing, cancelling and a failed connect, and checks after
// each what became of the token's text.
TEST(ImChannelDialog, TheTokenIsMaskedNeverCopiedAndDroppedWithItsForm) {
  mirvane::testing::OffscreenApp app;
  testing::ScriptedService service;
  service.answer("jovix.overview", testing::jovix_overview("[]", "[]"));
  ImChannelDialogView view(std::make_unique<ImChannelDialogModel>(
                               ImDialogTarget{"bot", "b1", "Ada", std::nullopt},
                               service_im_dialog_call(service.transport(), service.runner(),
                                                      testing::ScriptedService::post())),
                           nullptr);
  // Delivers the overview; the cards looked for below are drawn from it.
  service.run();
  // Keyboard focus needs an active window, and the focus checks and typed keys below depend on it.
  ASSERT_TRUE(mirvane::testing::OffscreenApp::focus(&view, &view));
  ASSERT_NE(find(&view, "bot-jovix-wechat-card"), nullptr);
  EXPECT_EQ(find<QLabel>(&view, "bot-jovix-telegram-subtitle")->text(), "Telegram bot via @BotFather token");

  find<QPushButton>(&view, "bot-jovix-tg-connect")->click();
  QApplication::processEvents();
  auto* token = find<QLineEdit>(&view, "bot-jovix-tg-token");
  ASSERT_NE(token, nullptr);
  EXPECT_EQ(token->echoMode(), QLineEdit::Password);
  // The context menu would be another way to Copy and Cut.
  EXPECT_EQ(token->contextMenuPolicy(), Qt::NoContextMenu);
  EXPECT_TRUE(QTest::qWaitFor([&] { return token->hasFocus(); })) << "a new form's input takes the focus";
  QTest::keyClicks(token, "123:secret");
  mirvane::testing::save_shot(&view, "im-dialog-telegram-token");
  // A known text on the clipboard, so that any copy would show as a change.
  QApplication::clipboard()->setText("before");
  auto* reveal = token->findChild<QAction*>("bot-jovix-tg-token-reveal");
  ASSERT_NE(reveal, nullptr);
  // A password field refuses to copy in Qt anyway. Only with the text revealed do the two
  // shortcuts test the dialog's own rule.
  reveal->trigger();
  EXPECT_EQ(token->echoMode(), QLineEdit::Normal);
  token->selectAll();
  QTest::keySequence(token, QKeySequence::Copy);
  QTest::keySequence(token, QKeySequence::Cut);
  EXPECT_EQ(QApplication::clipboard()->text(), "before");
  // The refused Cut must not remove the text either.
  EXPECT_EQ(token->text(), "123:secret");
  reveal->trigger();
  EXPECT_EQ(token->echoMode(), QLineEdit::Password);

  // Cancel drops the input with its text; the next form starts empty.
  find<QPushButton>(&view, "bot-jovix-tg-cancel")->click();
  QApplication::processEvents();
  EXPECT_EQ(find<QLineEdit>(&view, "bot-jovix-tg-token"), nullptr);
  find<QPushButton>(&view, "bot-jovix-tg-connect")->click();
  QApplication::processEvents();
  // The earlier pointer belonged to the cancelled form, so the input has to be found again.
  token = find<QLineEdit>(&view, "bot-jovix-tg-token");
  ASSERT_NE(token, nullptr);
  EXPECT_TRUE(token->text().isEmpty());

  // The spaces are deliberate: the request below carries "42:abc" without them, while the field
  // keeps them.
  QTest::keyClicks(token, " 42:abc ");
  find<QPushButton>(&view, "bot-jovix-tg-submit")->click();
  QApplication::processEvents();
  // The button shows the running connect and is disabled, so a second click cannot send the token
  // twice.
  EXPECT_EQ(find<QPushButton>(&view, "bot-jovix-tg-submit")->text(), "Connecting…");
  EXPECT_FALSE(find<QPushButton>(&view, "bot-jovix-tg-submit")->isEnabled());
  // No reply is scripted for the connect, so it fails and the error line appears.
  service.run();
  QApplication::processEvents();
  EXPECT_EQ(service.params_of("jovix.telegram_connect"), R"({"botToken":"42:abc","target_kind":"bot","target_id":"b1"})");
  EXPECT_TRUE(find<QLabel>(&view, "bot-jovix-error")->isVisibleTo(&view));
  // Uses the same pointer as before the submit: the redraw has to keep this very input, or both
  // its focus and its text would be lost.
  EXPECT_TRUE(token->hasFocus()) << "the redrawn form keeps its input's focus";
  EXPECT_EQ(token->text(), " 42:abc ") << "a failed connect keeps the typed token";
}

// A bound channel's trash button asks first, in a row ruled off the card
// above it; Cancel takes the question away.
TEST(ImChannelDialog, DisconnectingAChannelAsksInItsOwnRow) {
  mirvane::testing::OffscreenApp app;
  testing::ScriptedService service;
  // The binding's kind and id match the dialog's target, "bot" and "b1", so Telegram is drawn as a
  // connected channel with a trash button.
  service.answer("jovix.overview",
                 testing::jovix_overview(R"([{"id":"tg1","channel":"telegram"}])",
                                         R"([{"account_id":"tg1","channel":"telegram","target_kind":"bot",)"
                                         R"("target_id":"b1","owner_only":false,"allowed_senders":[]}])"));
  ImChannelDialogView view(std::make_unique<ImChannelDialogModel>(
                               ImDialogTarget{"bot", "b1", "Ada", std::nullopt},
                               service_im_dialog_call(service.transport(), service.runner(),
                                                      testing::ScriptedService::post())),
                           nullptr);
  view.resize(560, 640);
  view.show();
  service.run();
  auto* trash = find<QPushButton>(&view, "bot-jovix-tg-ask-del");
  ASSERT_NE(trash, nullptr);
  EXPECT_FALSE(trash->icon().isNull());
  QTest::mouseClick(trash, Qt::LeftButton);
  QApplication::processEvents();
  auto* row = find(&view, "bot-jovix-confirm-row");
  ASSERT_NE(row, nullptr);
  // Searched for inside the row and not in the whole dialog, which proves that the question and
  // its buttons belong to it.
  EXPECT_EQ(find<QLabel>(row, "bot-jovix-confirm-question")->text(), "Disconnect this channel from this bot?");
  ASSERT_NE(find<QPushButton>(row, "bot-jovix-confirm-del-telegram"), nullptr);
  mirvane::testing::save_shot(&view, "im-channel-confirm-disconnect");
  find<QPushButton>(row, "bot-jovix-cancel-del-telegram")->click();
  QApplication::processEvents();
  // `processEvents` leaves objects given to `deleteLater` pending, so their deletion is asked for
  // explicitly before looking for the row.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(find(&view, "bot-jovix-confirm-row"), nullptr);
}

// Opens the real dialog over a window, for a group on another device and with a name that looks
// like markup.
TEST(ImChannelDialog, OpensTitledForItsTargetsDeviceAndEnterDoesNotCloseIt) {
  mirvane::testing::OffscreenApp app;
  QWidget window;
  window.show();
  testing::ScriptedService service;
  // A config with its three flags off and no accounts, which leads to the box about the missing
  // gateway.
  service.answer("jovix.overview", R"({"config":)" + testing::jovix_config(false, false, false) + "}");
  // Becomes null when the dialog is deleted, which the last check relies on.
  QPointer<QDialog> dialog = open_im_channel_dialog(
      &window, ImDialogTarget{"group", "g1", "<b>Team</b>", std::string("studio")},
      service_im_dialog_call(service.transport(), service.runner(), testing::ScriptedService::post()), {});
  service.run();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->windowTitle(), "IM Channels · <b>Team</b>");
  // A name is shown as written, never as markup.
  auto* intro = find<QLabel>(dialog, "bot-jovix-intro");
  EXPECT_EQ(intro->textFormat(), Qt::PlainText);
  EXPECT_TRUE(intro->text().contains("<b>Team</b>"));
  // The device is the target's fourth field and has to reach the request.
  EXPECT_EQ(service.params_of("jovix.overview"), R"({"device":"studio"})");
  // Without the gateway: the box that says where it goes, and no cards.
  ASSERT_NE(find<QLabel>(dialog, "bot-jovix-missing"), nullptr);
  EXPECT_TRUE(find<QLabel>(dialog, "bot-jovix-missing")->text().startsWith("Local `jovix` sidecar binary not found."));
  EXPECT_EQ(find(dialog, "bot-jovix-wechat-card"), nullptr);
  // Return in a `QDialog` normally presses a default button, which could close the dialog.
  QTest::keyClick(dialog, Qt::Key_Return);
  EXPECT_TRUE(dialog->isVisible());
  dialog->close();
  // The dialog deletes itself through a deferred event, and no event loop runs here to deliver it.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(dialog) << "closing drops the dialog";
}

}  // namespace
}  // namespace mirvane::desktop
