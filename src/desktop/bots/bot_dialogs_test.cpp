/*
 * Checks the IM channel targets, the row menus and the bot dialog's agent detection on a
 * hand-built MirrorState. The first two tests share ImFixture and cover the target lookup
 * directly, then through the menu entries. The detection tests take their host from
 * detection_host, open a new-bot dialog while the state has no agents, then write a result into
 * the state and call refresh_agents, as writing the state alone tells the dialog nothing. The
 * hosts' callbacks capture test locals by reference, so state, window and kit are declared before
 * BotDialogs and outlive it.
 */
#include "desktop/bots/bot_dialogs.h"

#include "core/model/bots/chat_fields.h"
#include "offscreen_app.h"
#include "shots.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <string>
#include <vector>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;

// Three chat threads tell the cases apart: 40 belongs to a group that has a record, 41 names a
// group with no record, and 42 names none.
struct ImFixture {
  ImFixture() {
    core::Bot b;
    b.id = "bot_a";
    b.name = "Ada <b>";
    b.avatar = "mascot:cat:red";
    b.device = "laptop";
    state.store.bots.push_back(core::record_value(b));
    core::Group g;
    g.id = "grp_1";
    g.name = "Release crew";
    g.bots = {"bot_a"};
    state.store.groups.push_back(core::record_value(g));
    // The title and the device differ from the group's name and the bot's device, so a target
    // built from the wrong one fails the comparison.
    chat(40, "grp_1", "Thread title", "desk");
    chat(41, "grp_gone", "Old crew", std::nullopt);
    chat(42, std::nullopt, "No group", std::nullopt);
  }
  void chat(uint64_t id, std::optional<std::string> group, std::string title, std::optional<std::string> machine) {
    core::Thread t;
    t.id = id;
    t.title = std::move(title);
    t.machine = std::move(machine);
    core::Chat c;
    // The key is left out for a chat without a group, rather than set to an empty string.
    if (group) c.value.set("group", codec::Value(*group));
    t.group = std::move(c);
    state.store.threads.push_back(std::move(t));
  }
  MirrorState state;
};

TEST(BotImTargets, BotsAndGroupChatsNameWhatTheDialogBinds) {
  ImFixture f;
  struct Case {
    const char* what;
    std::optional<ImDialogTarget> got;
    std::optional<std::vector<std::optional<std::string>>> want;  // kind, id, name, device
  };
  // Flattens a target into a vector so that one EXPECT_EQ compares the four fields; a missing
  // target stays distinct from one whose device is unset.
  auto fields = [](const std::optional<ImDialogTarget>& t) -> std::optional<std::vector<std::optional<std::string>>> {
    if (!t) return std::nullopt;
    return std::vector<std::optional<std::string>>{t->kind, t->id, t->name, t->device};
  };
  using V = std::vector<std::optional<std::string>>;
  const Case cases[] = {
      {"bot", bot_im_target(f.state, "bot_a"), V{"bot", "bot_a", "Ada <b>", "laptop"}},
      {"unknown bot", bot_im_target(f.state, "bot_x"), std::nullopt},
      {"group", group_im_target(f.state, 40), V{"group", "grp_1", "Release crew", "desk"}},
      {"group record gone", group_im_target(f.state, 41), V{"group", "grp_gone", "Old crew", std::nullopt}},
      {"chat without a group", group_im_target(f.state, 42), std::nullopt},
      {"unknown thread", group_im_target(f.state, 99), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(fields(c.got), c.want) << c.what;
}

TEST(BotImTargets, RowMenusOpenTheDialogOfTheirBotOrGroup) {
  // Comes before the widgets, as Qt needs its application object to exist before a QWidget is
  // made.
  testing::OffscreenApp app;
  ImFixture f;
  KitContext kit;
  std::vector<ImDialogTarget> opened;
  // Most callbacks stay empty, and calling an empty std::function throws std::bad_function_call,
  // so a test that triggers other entries has to set what they use.
  BotDialogsHost host;
  host.kit = &kit;
  host.state = [&f] { return &f.state; };
  // Records the target in place of opening a dialog, so the test can count and compare what was
  // asked for.
  host.open_im_channels = [&opened](ImDialogTarget t) { opened.push_back(std::move(t)); };
  QWidget window;
  host.window = &window;
  BotDialogs dialogs(std::move(host), nullptr);

  auto entries = [](QMenu* menu) {
    std::vector<std::string> out;
    for (QAction* a : menu->actions()) out.push_back(a->isSeparator() ? "-" : a->text().toStdString());
    return out;
  };
  BotsRowLook bot;
  bot.kind = BotsSectionEntry::Kind::Bot;
  bot.id = "bot-bot_a";
  bot.bot_id = "bot_a";
  QMenu* menu = dialogs.row_menu(bot, &window);
  EXPECT_EQ(entries(menu), (std::vector<std::string>{"Open chat", "Edit bot", "IM Channels", "-", "Delete"}));
  for (const char* name : {"bot-menu-open-chat", "bot-menu-edit", "bot-menu-im-channels", "bot-menu-delete"})
    EXPECT_FALSE(menu->findChild<QAction*>(name)->icon().isNull()) << name;
  // The picture is taken only when shot_file returns a path; popup() returns at once, where exec()
  // would wait for the menu to close.
  if (!testing::shot_file("bots-row-menu").empty()) {
    window.resize(320, 200);
    window.show();
    menu->popup(window.mapToGlobal(QPoint(10, 10)));
    testing::save_shot_with_popup(&window, menu, "bots-row-menu");
    menu->hide();
  }
  menu->findChild<QAction*>("bot-menu-im-channels")->trigger();
  // A cloud bot has no "Edit bot"; the separator still stands before "Delete".
  bot.cloud = true;
  EXPECT_EQ(entries(dialogs.row_menu(bot, &window)),
            (std::vector<std::string>{"Open chat", "IM Channels", "-", "Delete"}));

  BotsRowLook group;
  group.kind = BotsSectionEntry::Kind::Group;
  group.id = "group-40";
  group.thread = 40;
  menu = dialogs.row_menu(group, &window);
  EXPECT_EQ(entries(menu), (std::vector<std::string>{"Edit group chat…", "IM Channels…", "-", "Delete…"}));
  for (const char* name : {"group-menu-edit", "group-menu-im-channels", "group-menu-delete"})
    EXPECT_FALSE(menu->findChild<QAction*>(name)->icon().isNull()) << name;
  menu->findChild<QAction*>("group-menu-im-channels")->trigger();
  // A chat without a group, and a bot that is gone, open nothing.
  group.thread = 42;
  dialogs.row_menu(group, &window)->findChild<QAction*>("group-menu-im-channels")->trigger();
  dialogs.open_bot_im_channels("bot_x");

  // Four attempts leave two entries: bot_a and thread 40 are recorded, thread 42 and bot_x are
  // not.
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].kind, "bot");
  EXPECT_EQ(opened[0].id, "bot_a");
  EXPECT_EQ(opened[1].kind, "group");
  EXPECT_EQ(opened[1].name, "Release crew");
}

zorbel::AgentInfo listed_agent(std::string id, std::string name) {
  zorbel::AgentInfo a;
  a.id = std::move(id);
  a.name = std::move(name);
  a.available = true;
  return a;
}

// A host over `state`, its dialogs' requests going nowhere.
BotDialogsHost detection_host(QWidget& window, KitContext& kit, MirrorState& state) {
  BotDialogsHost host;
  host.window = &window;
  host.kit = &kit;
  // The state is read through a reference, so what a test writes after opening the dialog is there
  // for the next refresh_agents.
  host.state = [&state] { return &state; };
  host.requests = [] { return HubRequests{}; };
  return host;
}

// A dialog opened while this computer's agents are still being detected
// shows the notice; once the list arrives it offers the agents and a new
// bot takes the composer's agent, model and effort, which later lists keep.
TEST(BotDialogDetection, ADialogOpenedWhileDetectingTakesTheDefaultAgentOnceTheListArrives) {
  testing::OffscreenApp app;
  KitContext kit;
  MirrorState state;
  state.store.prefs.enabled_agents = {"codex", "claude"};
  QWidget window;
  BotDialogsHost host = detection_host(window, kit, state);
  // The first half of the pair is the target device; none stands for this computer, the same key
  // the agent list is stored under below.
  host.composer = [] {
    return std::pair<std::optional<std::string>, BotDialogDefaults>{
        std::nullopt, BotDialogDefaults{"codex", std::string("gpt-5"), std::string("high")}};
  };
  BotDialogs dialogs(std::move(host), nullptr);
  dialogs.open_bot_dialog(std::nullopt);
  BotDialog* dialog = dialogs.bot_dialog();
  ASSERT_NE(dialog, nullptr);
  auto* notice = dialog->findChild<QPushButton*>("bot-model-empty");
  auto* agent = dialog->findChild<QPushButton*>("bot-model");
  ASSERT_TRUE(notice && agent);
  EXPECT_EQ(notice->text(), "Detecting agents\u2026");
  // isVisibleTo asks whether the widget would show if the dialog did, so the check doesn't depend
  // on the dialog being on screen.
  EXPECT_TRUE(notice->isVisibleTo(dialog));
  EXPECT_FALSE(agent->isVisibleTo(dialog));
  EXPECT_EQ(dialog->model().agent(), "");

  // Nothing new: the dialog is left as it is.
  dialogs.refresh_agents();
  EXPECT_EQ(dialog->model().agent(), "");

  // Claude comes first in the list while the composer names codex, so the checks below tell the
  // composer's default from a plain first pick.
  state.agents[std::nullopt] = std::vector<zorbel::AgentInfo>{listed_agent("claude", "Claude Code"),
                                                              listed_agent("codex", "Codex")};
  dialogs.refresh_agents();
  EXPECT_EQ(dialog->model().agent(), "codex");
  EXPECT_EQ(dialog->model().model(), std::optional<std::string>("gpt-5"));
  EXPECT_EQ(dialog->model().effort(), std::optional<std::string>("high"));
  EXPECT_FALSE(notice->isVisibleTo(dialog));
  EXPECT_TRUE(agent->isVisibleTo(dialog));
  ASSERT_EQ(dialog->model().agents().size(), 2u);

  // A later list without codex keeps the choice made.
  state.agents[std::nullopt] = std::vector<zorbel::AgentInfo>{listed_agent("claude", "Claude Code")};
  dialogs.refresh_agents();
  EXPECT_EQ(dialog->model().agent(), "codex");
  EXPECT_EQ(dialog->model().agents().size(), 1u);

  // The profile sent names the agent.
  dialog->name_input()->setText("Ada");
  std::optional<core::BotProfile> sent;
  // Replaces the handler so the profile lands in `sent`; submit() has to call it before returning
  // for the ASSERT below to hold.
  dialog->on_submit = [&](core::BotProfile p) { sent = std::move(p); };
  dialog->submit();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->agent, std::optional<std::string>("codex"));
}

// A failed detection shows its message, and no agent is chosen.
TEST(BotDialogDetection, AFailedDetectionShowsItsMessage) {
  testing::OffscreenApp app;
  KitContext kit;
  MirrorState state;
  QWidget window;
  BotDialogsHost host = detection_host(window, kit, state);
  BotDialogs dialogs(std::move(host), nullptr);
  dialogs.open_bot_dialog(std::nullopt);
  BotDialog* dialog = dialogs.bot_dialog();
  ASSERT_NE(dialog, nullptr);
  // An agents entry holds either a list or, as here, an error text; before this line there was
  // none, which is the detecting state.
  state.agents[std::nullopt] = std::string("cannot reach the agent service");
  dialogs.refresh_agents();
  EXPECT_EQ(dialog->findChild<QPushButton*>("bot-model-empty")->text(), "cannot reach the agent service");
  EXPECT_EQ(dialog->model().agent(), "");
}

}  // namespace
}  // namespace mirvane::desktop
