/*
 * Drives the bot and group dialogs as real widgets and checks both what they display and what they
 * hand back. Each test builds a model, moves it into a dialog and shows it, then acts through
 * simulated clicks and keys or through direct calls such as submit() and set_pending(). Where a
 * test submits, a callback collects the profile or group in a vector, so its size tells how many
 * submits got through. No hub takes part: the tests answer listings and folder requests
 * themselves. Widgets are looked up by object name, which makes those names part of what is
 * tested.
 */
#include "desktop/bots/bot_dialog.h"

#include "desktop/agent_icons/agent_logo.h"
#include "desktop/bots/group_dialog.h"
#include "offscreen_app.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace mirvane::desktop {
namespace {

// Uses EXPECT_NE because a fatal ASSERT needs a function returning void. A missing widget is
// therefore logged with its id and null is still returned, so a caller that dereferences the
// result directly, as in child<QLabel>(...)->text(), crashes right after the logged failure.
template <class W>
W* child(QWidget* root, const char* id) {
  auto* w = root->findChild<W*>(id);
  EXPECT_NE(w, nullptr) << id;
  return w;
}

// The name is derived from the id, so bot("b1", ...) is called "Bot b1", and later expectations
// rely on that. The agent is fixed to "claude", so a dialog editing such a bot needs a listed
// agent with that id to show its display name.
core::Bot bot(std::string id, std::string avatar) {
  core::Bot b;
  b.id = id;
  b.name = "Bot " + id;
  b.avatar = std::move(avatar);
  b.agent = "claude";
  return b;
}

TEST(BotDialog, ShapesAndColoursPickTheAvatarAndSubmitWaitsForAName) {
  testing::OffscreenApp app;
  KitContext kit;
  // The application passes the current time as the last argument. The fixed 0 gives the model the
  // same input on each run, and bird and teal are the starting look expected for it.
  BotDialogModel model(std::nullopt, std::nullopt, {}, 0);
  // An empty list is a finished answer with no agents in it, unlike BotAgentsDetecting. That is
  // why the row reads "No agent enabled" and the submitted profile carries no agent.
  model.set_agents(std::vector<zorbel::AgentInfo>{});
  BotDialog dialog(std::move(model), kit, nullptr);
  std::vector<core::BotProfile> sent;
  dialog.on_submit = [&](core::BotProfile p) { sent.push_back(std::move(p)); };
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "Create new Bot");
  auto* submit = child<QPushButton>(&dialog, "bot-dialog-submit");
  EXPECT_EQ(submit->text(), "Create");
  EXPECT_FALSE(submit->isEnabled());
  EXPECT_TRUE(child<QToolButton>(&dialog, "bot-shape-bird")->isChecked());
  EXPECT_TRUE(child<QToolButton>(&dialog, "bot-color-teal")->isChecked());
  EXPECT_TRUE(dialog.findChild<QWidget*>("bot-avatar-row-2"));
  EXPECT_TRUE(dialog.findChild<QWidget*>("bot-color-row-1"));
  EXPECT_EQ(child<QPushButton>(&dialog, "bot-model-empty")->text(), "No agent enabled");

  QTest::mouseClick(child<QToolButton>(&dialog, "bot-shape-pig"), Qt::LeftButton);
  QTest::mouseClick(child<QToolButton>(&dialog, "bot-color-blue"), Qt::LeftButton);
  // Shapes exclude one another: checking the pig must release the bird.
  EXPECT_FALSE(child<QToolButton>(&dialog, "bot-shape-bird")->isChecked());
  EXPECT_TRUE(child<QToolButton>(&dialog, "bot-shape-pig")->isChecked());
  QTest::keyClicks(dialog.name_input(), "   ");
  EXPECT_FALSE(submit->isEnabled()) << "spaces are no name";
  // Return in the name field has to obey the same rule as the button, or a blank name could get
  // past the disabled button.
  QTest::keyClick(dialog.name_input(), Qt::Key_Return);
  EXPECT_TRUE(sent.empty());
  // The field now holds three spaces, "Ada" and one more space. The submitted name is plain "Ada",
  // so blanks are cut from both ends.
  QTest::keyClicks(dialog.name_input(), "Ada ");
  EXPECT_TRUE(submit->isEnabled());
  QTest::keyClick(dialog.name_input(), Qt::Key_Return);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].name, "Ada");
  // The avatar is put together from the two picks: "mascot:", then the shape, then the colour.
  EXPECT_EQ(sent[0].avatar, "mascot:pig:blue");
  EXPECT_FALSE(sent[0].agent);

  // Pending has to stop both routes. The click meets a disabled button, while the direct submit()
  // call bypasses the button and must be turned away by the dialog itself.
  dialog.set_pending(true);
  EXPECT_FALSE(submit->isEnabled());
  QTest::mouseClick(submit, Qt::LeftButton);
  dialog.submit();
  EXPECT_EQ(sent.size(), 1u) << "one submit while one is under way";
  // Ending the pending state keeps the name and the picks, so the same click sends a second
  // profile. A retry after a failed request depends on this.
  dialog.set_pending(false);
  QTest::mouseClick(submit, Qt::LeftButton);
  EXPECT_EQ(sent.size(), 2u);
}

TEST(BotDialog, EditingAnEmojiBotKeepsItUntilAColourIsPicked) {
  testing::OffscreenApp app;
  KitContext kit;
  // This avatar does not have the "mascot:shape:colour" form, so the dialog has no shape or colour
  // to preselect and must carry the string along as it is.
  BotDialogModel model(bot("b1", "\xF0\x9F\xA6\x8A"), std::nullopt, {}, 0);
  zorbel::AgentInfo claude;
  claude.id = "claude";
  claude.name = "Claude Code";
  claude.available = true;
  model.set_agents(std::vector<zorbel::AgentInfo>{claude});
  BotDialog dialog(std::move(model), kit, nullptr);
  std::vector<core::BotProfile> sent;
  dialog.on_submit = [&](core::BotProfile p) { sent.push_back(std::move(p)); };
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "Edit bot");
  EXPECT_EQ(child<QPushButton>(&dialog, "bot-dialog-submit")->text(), "Save");
  EXPECT_EQ(dialog.name_input()->text(), "Bot b1");
  EXPECT_EQ(child<QLabel>(&dialog, "bot-model-label")->text(), "Claude Code \u00b7 Default");
  // No shape or colour button may claim to be the current avatar. The name prefixes keep other
  // tool buttons of the dialog out of the check.
  for (const auto* b : dialog.findChildren<QToolButton*>()) {
    if (b->objectName().startsWith("bot-shape-") || b->objectName().startsWith("bot-color-")) {
      EXPECT_FALSE(b->isChecked()) << b->objectName().toStdString();
    }
  }
  // Submitting without touching the avatar must return the very same bytes.
  dialog.submit();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].avatar, "\xF0\x9F\xA6\x8A");
  // A colour alone is no complete mascot, so the first colour pick also brings in a shape: red
  // with the bird gives "mascot:bird:red", which replaces the old avatar.
  QTest::mouseClick(child<QToolButton>(&dialog, "bot-color-red"), Qt::LeftButton);
  EXPECT_TRUE(child<QToolButton>(&dialog, "bot-shape-bird")->isChecked());
  dialog.submit();
  EXPECT_EQ(sent.back().avatar, "mascot:bird:red");
}

// The agent row leads with the agent's shared icon: the picture chosen for
// the agent once decoded; an agent without one shows its built-in mark.
TEST(BotDialog, TheAgentRowShowsTheAgentsOwnIcon) {
  testing::OffscreenApp app;
  testing::TempHome home;
  KitContext kit;
  // With a single solid colour the check does not depend on scaling: the centre pixel stays
  // magenta whatever size the icon is drawn at.
  QImage picture(30, 30, QImage::Format_ARGB32);
  picture.fill(Qt::magenta);
  const std::filesystem::path source = home.root() / "magenta.png";
  ASSERT_TRUE(picture.save(QString::fromStdString(source.string())));
  ASSERT_TRUE(kit.agent_pictures.set("claude", source, 1).ok());
  // Lists one available agent, so the new dialog has only that one to settle on. The caller has to
  // hold the returned pointer for as long as it uses labels found inside, since the dialog owns
  // them.
  auto dialog_on = [&kit](const char* agent) {
    BotDialogModel model(std::nullopt, std::nullopt, {}, 0);
    zorbel::AgentInfo info;
    info.id = agent;
    info.name = agent;
    info.available = true;
    model.set_agents(std::vector<zorbel::AgentInfo>{info});
    auto dialog = std::make_unique<BotDialog>(std::move(model), kit, nullptr);
    dialog->show();
    return dialog;
  };
  auto with_picture = dialog_on("claude");
  auto* icon = child<QLabel>(with_picture.get(), "bot-model-icon");
  ASSERT_NE(icon, nullptr);
  // The picture may not be there right after show(), so the condition is polled and a null image
  // counts as "not yet". QColor::rgb() reports full opacity, so only the colour is compared.
  EXPECT_TRUE(testing::ui_eventually([icon] {
    const QImage shown = icon->pixmap().toImage();
    return !shown.isNull() &&
           shown.pixelColor(shown.width() / 2, shown.height() / 2).rgb() == QColor(Qt::magenta).rgb();
  }));

  // The same kit is used, but no picture was set for "gemini", so this dialog has to take the
  // built-in mark.
  auto without = dialog_on("gemini");
  auto* mark = child<QLabel>(without.get(), "bot-model-icon");
  ASSERT_NE(mark, nullptr);
  SvgRenderCache renders;
  // The expected image is compared pixel by pixel, so it must be rendered at the dialog's own
  // size. This is integer arithmetic: a text height of 14 gives 112 / 7 = 16, and 15 gives 120 / 7
  // = 17, rounded down.
  const int px = without->fontMetrics().height() * 8 / 7;
  // Lightness runs from 0 to 255, so a window colour in the lower half counts as dark.
  const bool dark = without->palette().color(QPalette::Window).lightness() < 128;
  EXPECT_EQ(mark->pixmap().toImage(), builtin_agent_icon(renders, "gemini", px, dark, without->devicePixelRatioF(),
                                                         without->palette().color(QPalette::PlaceholderText))
                                          .toImage());
}

// The agent button opens the dialog's own model picker: a pick changes the
// label and the profile, a star goes to the owner, and the popover stays
// shut while no agent is offered.
TEST(BotDialog, TheModelPickerChoosesTheModelAndEffort) {
  testing::OffscreenApp app;
  KitContext kit;
  BotDialogModel model(std::nullopt, std::nullopt, {}, 0);
  zorbel::AgentInfo claude;
  claude.id = "claude";
  claude.name = "Claude Code";
  claude.available = true;
  model.set_agents(std::vector<zorbel::AgentInfo>{claude});
  // "opus" is not among the models delivered below, so the star given to "sonnet" later concerns a
  // model that is not a favourite yet.
  BotDialog dialog(std::move(model), kit, nullptr, {core::Favorite{"claude", "opus"}});
  std::vector<ModelListing> listings;
  // Requests for a model list are only recorded. The test plays the service and answers the latest
  // one through finish_listing().
  dialog.picker().start_listing = [&](const ModelListing& l) { listings.push_back(l); };
  dialog.picker().reload_models("claude");
  // Must be fatal: listings.back() below is undefined on an empty vector.
  ASSERT_FALSE(listings.empty());
  std::vector<std::pair<std::string, std::string>> starred;
  dialog.on_toggle_favorite = [&](std::string a, std::string m) { starred.emplace_back(a, m); };
  std::vector<core::BotProfile> sent;
  dialog.on_submit = [&](core::BotProfile p) { sent.push_back(std::move(p)); };
  dialog.show();
  auto* label = child<QLabel>(&dialog, "bot-model-label");
  EXPECT_EQ(label->text(), "Claude Code \u00b7 Default") << "the list is not loaded yet";
  // One model with efforts and one without cover both ways a pick can end: "haiku" is complete at
  // once, while "sonnet" can be refined with "low" or "high".
  zorbel::ModelInfo sonnet{"sonnet", "Sonnet", "", {"low", "high"}, true};
  zorbel::ModelInfo haiku{"haiku", "Haiku", "", {}, false};
  // The answer is handed in together with the listing it belongs to. Once accepted, it changes the
  // label from "Default" to "Sonnet" without any user action.
  ASSERT_TRUE(dialog.picker().finish_listing(listings.back(), std::vector<zorbel::ModelInfo>{sonnet, haiku}));
  EXPECT_EQ(label->text(), "Claude Code \u00b7 Sonnet") << "the default model";
  EXPECT_EQ(child<QLabel>(&dialog, "bot-model-effort")->text(), "Auto");

  QTest::mouseClick(child<QPushButton>(&dialog, "bot-model"), Qt::LeftButton);
  ASSERT_TRUE(dialog.picker_open());
  auto* popover = dialog.findChild<QWidget*>("bot-model-picker");
  ASSERT_TRUE(popover && popover->isVisible());
  // Indexes follow the order of the delivered list, so 0 is "sonnet" and 1 is "haiku".
  dialog.picker().pick_index(1);
  EXPECT_EQ(dialog.model().model(), "haiku");
  EXPECT_FALSE(child<QLabel>(&dialog, "bot-model-effort")->isVisible()) << "haiku has no efforts";
  EXPECT_FALSE(dialog.picker_open()) << "a model without efforts is a complete pick";
  // The previous pick closed the popover, so it is opened again. An effort applies to the hovered
  // row: hovering over 0 and picking "high" moves the model from "haiku" to "sonnet" and sets the
  // effort in one step.
  dialog.set_picker_open(true);
  dialog.picker().hover(0);
  dialog.picker().pick_effort(std::string("high"));
  EXPECT_EQ(dialog.model().model(), "sonnet");
  EXPECT_EQ(dialog.model().effort(), "high");
  EXPECT_EQ(child<QLabel>(&dialog, "bot-model-effort")->text(), "High");
  dialog.picker().toggle_favorite(0);
  ASSERT_EQ(starred.size(), 1u);
  EXPECT_EQ(starred[0].second, "sonnet");
  QTest::keyClicks(dialog.name_input(), "Ada");
  dialog.submit();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].agent, "claude");
  EXPECT_EQ(sent[0].model, "sonnet");
  EXPECT_EQ(sent[0].effort, "high");

  BotDialogModel none(std::nullopt, std::nullopt, {}, 0);
  // While agents are still being detected there is nothing to pick from, so the request to open is
  // refused. The popover widget exists all the same and merely stays hidden.
  none.set_agents(BotAgentsDetecting{});
  BotDialog empty(std::move(none), kit, nullptr);
  empty.show();
  empty.set_picker_open(true);
  EXPECT_FALSE(empty.picker_open());
  EXPECT_FALSE(empty.findChild<QWidget*>("bot-model-picker")->isVisible());
}

// The picker stars only the favourites of agents the dialog lists, in
// their order; the others are kept for when their agent is listed.
TEST(BotDialog, ThePickerStarsOnlyTheFavouritesOfListedAgents) {
  testing::OffscreenApp app;
  KitContext kit;
  auto agent = [](const char* id) {
    zorbel::AgentInfo a;
    a.id = id;
    a.name = id;
    a.available = true;
    return a;
  };
  BotDialogModel model(std::nullopt, std::nullopt, {}, 0);
  model.set_agents(BotAgentsDetecting{});
  // Gemini's favourite comes first on purpose; the last step checks that this order survives.
  BotDialog dialog(std::move(model), kit, nullptr,
                   {core::Favorite{"gemini", "pro"}, core::Favorite{"claude", "opus"}});
  // Model lists play no part here, so requests for them are swallowed.
  dialog.picker().start_listing = [](const ModelListing&) {};
  using Favs = std::vector<core::Favorite>;
  EXPECT_EQ(dialog.picker().favorites(), Favs{}) << "nothing is listed while detecting";

  dialog.apply_agents(std::vector<zorbel::AgentInfo>{agent("claude")});
  EXPECT_EQ(dialog.picker().favorites(), (Favs{{"claude", "opus"}}));
  // Replaces the whole set, including the entry that is filtered out at the moment: gemini's "pro"
  // becomes "flash", which shows only once gemini is listed.
  dialog.set_favorites({core::Favorite{"gemini", "flash"}, core::Favorite{"claude", "sonnet"}});
  EXPECT_EQ(dialog.picker().favorites(), (Favs{{"claude", "sonnet"}}));
  // A string in place of a list is an error message. It lists no agents, so nothing is starred,
  // yet the favourites themselves are kept.
  dialog.apply_agents(std::string("cannot reach the agent service"));
  EXPECT_EQ(dialog.picker().favorites(), Favs{});
  // The agents arrive as claude, gemini, but the stars come out as gemini, claude: the order is
  // that of the favourites, not of the agents.
  dialog.apply_agents(std::vector<zorbel::AgentInfo>{agent("claude"), agent("gemini")});
  EXPECT_EQ(dialog.picker().favorites(), (Favs{{"gemini", "flash"}, {"claude", "sonnet"}}));
}

TEST(GroupDialog, RowsToggleTheLeadFollowsAndSubmitNeedsTwo) {
  testing::OffscreenApp app;
  KitContext kit;
  GroupDialogModel model(std::nullopt, {bot("a", "mascot:cat:red"), bot("b", "<b>x</b>"), bot("c", "mascot:ox:ink")}, {});
  GroupDialog dialog(std::move(model), kit, nullptr);
  std::vector<core::Group> sent;
  dialog.on_submit = [&](core::Group g) { sent.push_back(std::move(g)); };
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "New group chat");
  auto* submit = child<QPushButton>(&dialog, "group-dialog-submit");
  auto* count = child<QLabel>(&dialog, "group-bots-count");
  EXPECT_EQ(submit->text(), "Start group chat");
  EXPECT_EQ(count->text(), "0 of 2\u20136");
  // The click lands at (4, 4), near the corner, to hit the row and not a control inside it.
  // Deferred deletions are flushed by hand because no event loop runs here to do it; a widget
  // waiting for deletion could otherwise still be found by name. The ASSERT leaves only this
  // lambda, not the test.
  auto click_row = [&](const char* id) {
    auto* row = dialog.findChild<QWidget*>(QString("group-bot-") + id);
    ASSERT_NE(row, nullptr) << id;
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(4, 4));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  };
  // One bot is below the minimum of two, so submitting stays disabled until the second row is
  // clicked.
  click_row("b");
  EXPECT_FALSE(submit->isEnabled());
  click_row("c");
  EXPECT_EQ(count->text(), "2 of 2\u20136");
  EXPECT_TRUE(submit->isEnabled());
  // The first bot selected leads until another one's pill is clicked.
  EXPECT_EQ(child<QPushButton>(&dialog, "group-lead-b")->text(), "Lead");
  QTest::mouseClick(child<QPushButton>(&dialog, "group-lead-c"), Qt::LeftButton);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // Looked up anew and not kept from before the click, since the flush above may have deleted the
  // earlier button.
  EXPECT_EQ(child<QPushButton>(&dialog, "group-lead-c")->text(), "Lead");
  EXPECT_EQ(dialog.model().selected().size(), 2u) << "the pill's click does not toggle the row";
  // No name was typed, so the group is named after its selected bots: "Bot b, Bot c".
  QTest::keyClick(dialog.name_input(), Qt::Key_Return);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].name, "Bot b, Bot c");
  EXPECT_EQ(sent[0].lead_bot, "c");
  dialog.set_pending(true);
  EXPECT_FALSE(submit->isEnabled());
  dialog.submit();
  EXPECT_EQ(sent.size(), 1u);

  // With a single bot on offer the minimum of two cannot be reached; the button for a new bot
  // hands over to the owner.
  GroupDialog lonely(GroupDialogModel(std::nullopt, {bot("a", "")}, {}), kit, nullptr);
  bool create = false;
  lonely.on_create_bot = [&] { create = true; };
  lonely.show();
  QTest::mouseClick(child<QPushButton>(&lonely, "group-new-bot"), Qt::LeftButton);
  EXPECT_TRUE(create);
}

TEST(GroupDialog, TheFolderMenuSetsAndClearsTheSharedFolder) {
  testing::OffscreenApp app;
  KitContext kit;
  GroupDialog dialog(GroupDialogModel(std::nullopt, {}, {"/work/site"}), kit, nullptr);
  dialog.show();
  // The pointer is reused after each set_folder(), so the label must be updated in place.
  // isHidden() reads the label's own state, whatever its parents do.
  auto* path = child<QLabel>(&dialog, "group-folder-path");
  EXPECT_TRUE(path->isHidden());
  // The label shows the full path, the button only its last part: "/work/site" becomes "site".
  dialog.set_folder(std::filesystem::path("/work/site"));
  EXPECT_FALSE(path->isHidden());
  EXPECT_EQ(path->text(), "/work/site");
  EXPECT_EQ(child<QToolButton>(&dialog, "group-folder-select")->text(), "site");
  dialog.set_folder(std::nullopt);
  EXPECT_TRUE(path->isHidden());
  EXPECT_EQ(child<QToolButton>(&dialog, "group-folder-select")->text(), "The group chat's own folder");
}

// The folder menu lists the group's own folder, then the projects, then one
// separator before "Choose folder…"; the current folder is checked.
TEST(GroupDialog, TheFolderMenuListsOwnFolderProjectsThenChoose) {
  testing::OffscreenApp app;
  KitContext kit;
  GroupDialog dialog(GroupDialogModel(std::nullopt, {}, {"/work/site", "/work/api"}), kit, nullptr);
  dialog.show();
  dialog.set_folder(std::filesystem::path("/work/api"));
  QMenu* menu = child<QToolButton>(&dialog, "group-folder-select")->menu();
  // The entries are filled in on this signal. Emitting it by hand builds the menu without a popup
  // on screen.
  Q_EMIT menu->aboutToShow();
  QStringList layout;
  // Writes the menu as plain strings, with "-" for a separator and "*" after a checked entry, so
  // one comparison covers order, check marks and the number of separators.
  for (QAction* a : menu->actions())
    layout << (a->isSeparator() ? QString("-") : a->text() + (a->isChecked() ? "*" : ""));
  EXPECT_EQ(layout, QStringList({"The group chat's own folder", "site", "api*", "-", "Choose folder\u2026"}));
  menu->actions().front()->trigger();
  EXPECT_EQ(dialog.model().folder(), std::nullopt);
  // Goes through the signal again before reading actions(), so that no action from the earlier
  // build is used. Index 1 is the first project, after the group's own folder.
  Q_EMIT menu->aboutToShow();
  menu->actions()[1]->trigger();
  EXPECT_EQ(dialog.model().folder(), std::filesystem::path("/work/site"));
}

// A group whose folder is on another device chooses it through that
// device's picker: the folder it answers becomes the shared folder, a
// cancel keeps the one there was.
TEST(GroupDialog, AnotherDevicesFolderComesFromItsPicker) {
  testing::OffscreenApp app;
  KitContext kit;
  GroupDialog dialog(GroupDialogModel(std::nullopt, {}, {}), kit, nullptr);
  dialog.folder_device = "studio";
  std::vector<std::string> asked;
  // Keeps the dialog's callback so the test can answer after trigger() has returned, as a picker
  // on another device would.
  std::function<void(std::optional<std::filesystem::path>)> reply;
  dialog.choose_device_folder = [&](QWidget* over, const std::string& device, auto done) {
    EXPECT_EQ(over, &dialog);
    asked.push_back(device);
    reply = std::move(done);
  };
  dialog.show();
  auto choose = [&] {
    QMenu* menu = child<QToolButton>(&dialog, "group-folder-select")->menu();
    Q_EMIT menu->aboutToShow();
    menu->findChild<QAction*>("group-folder-choose")->trigger();
  };
  choose();
  ASSERT_EQ(asked, std::vector<std::string>{"studio"});
  // The local file dialog must not appear, since it would browse the wrong device.
  EXPECT_EQ(dialog.findChild<QFileDialog*>(), nullptr);
  reply(std::filesystem::path("/home/me/site"));
  EXPECT_EQ(dialog.model().folder(), std::filesystem::path("/home/me/site"));
  EXPECT_EQ(child<QLabel>(&dialog, "group-folder-path")->text(), "/home/me/site");
  choose();
  // An empty answer means cancelled and changes nothing, unlike set_folder(std::nullopt), which
  // clears the folder.
  reply(std::nullopt);
  EXPECT_EQ(dialog.model().folder(), std::filesystem::path("/home/me/site"));
}

}  // namespace
}  // namespace mirvane::desktop
