// The bot and group dialogs against a real `mirvane serve`: a bot made in
// the dialog shows in the Bots section, its row menu edits its name, two
// bots make a group chat in the group dialog, and the row menu deletes a
// bot after the prompt, and a group chat's row menu deletes the group; a
// model picked in the dialog's picker is the bot's model; the command line
// reads each change back from the service. The shell runs in this process on Qt's offscreen platform,
// driven by the widgets' object names.
#include "agent_serve.h"
#include "desktop/bots/bot_dialogs.h"
#include "desktop/bots/bots_row_paint.h"
#include "desktop/composer/model_picker_view.h"
#include "desktop/shell/serve_desktop_testing.h"
#include "desktop/shell/sidebar_view.h"
#include "shots.h"

#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;

class BotDialogsServe : public testing::AgentServeTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start_agent_serve(R"js({"side_text": "Scripted session", "turns": []})js"));
  }
  // The service's bots as `mirvane bots list` gives them.
  std::vector<std::pair<std::string, std::string>> bots() const {
    auto r = mirvane({"bots", "list"});
    std::vector<std::pair<std::string, std::string>> out;
    auto v = codec::parse_value(r.out);
    const codec::Value* peers = v.ok() && v->is_object() ? v->find("peers") : nullptr;
    for (size_t i = 0; peers && peers->is_array() && i < peers->as_array().size(); ++i) {
      const codec::Value& p = peers->as_array()[i];
      if (p.find("kind") && p.find("kind")->is_string() && p.find("kind")->as_string() == "bot")
        out.emplace_back(p.find("id")->as_string(), p.find("name")->as_string());
    }
    return out;
  }
  // A field of the bot as `mirvane bots list` gives it.
  std::optional<codec::Value> bot_field(const std::string& id, const char* field) const {
    auto v = codec::parse_value(mirvane({"bots", "list"}).out);
    const codec::Value* peers = v.ok() && v->is_object() ? v->find("peers") : nullptr;
    for (size_t i = 0; peers && peers->is_array() && i < peers->as_array().size(); ++i) {
      const codec::Value& p = peers->as_array()[i];
      if (p.find("id") && p.find("id")->is_string() && p.find("id")->as_string() == id && p.find(field))
        return *p.find(field);
    }
    return std::nullopt;
  }
  size_t group_count() const {
    auto v = codec::parse_value(mirvane({"groups", "list"}).out);
    const codec::Value* groups = v.ok() && v->is_object() ? v->find("groups") : nullptr;
    return groups && groups->is_array() ? groups->as_array().size() : 0;
  }
  // Claude Code enabled and the default in `desktop`'s mirror, and the
  // service's agents detected: true once the mirror holds this computer's.
  static bool detected_with_claude(ServeDesktop& desktop) {
    desktop.mirror->state.store.prefs.enabled_agents = {"claude"};
    desktop.mirror->state.store.prefs.agent = "claude";
    bool detected = false;
    codec::Value detect = codec::Value::object();
    detect.set("Detect", codec::Value());
    desktop.shell->hub().act(std::move(detect), [&](base::Result<codec::Value> r) {
      EXPECT_TRUE(r.ok()) << r.error().full();
      detected = true;
    });
    return testing::ui_eventually([&] { return detected && desktop.mirror->state.agents.count(std::nullopt) > 0; });
  }
  std::optional<std::string> bot_named(const std::string& name) const {
    for (auto& [id, n] : bots())
      if (n == name) return id;
    return std::nullopt;
  }
};

// The action of the open menu with that id.
QAction* menu_action(const char* id) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible())
      if (auto* a = m->findChild<QAction*>(id)) return a;
  return nullptr;
}

void type_name(QLineEdit* input, const QString& text) {
  input->selectAll();
  input->del();
  QTest::keyClicks(input, text);
}

TEST_F(BotDialogsServe, DialogsAndTheRowMenuMakeEditGroupAndDeleteBots) {
  ASSERT_TRUE(attached_to_service());
  ServeApp app;
  ServeDesktop desktop(work);
  Workspace* workspace = desktop.window()->workspace();
  BotDialogs* dialogs = workspace->bot_dialogs();
  auto* list = desktop.window()->findChild<QListWidget*>("thread_list");
  ASSERT_TRUE(dialogs && list);
  ASSERT_TRUE(desktop.panel().active_workspace().has_value());

  // The dialog offers the agents the mirror knows of this computer.
  ASSERT_TRUE(detected_with_claude(desktop)) << serve->err();
  desktop.panel().set_sidebar_tab(SidebarSection::Bots);

  // A bot from the header's "new-bot" and the dialog.
  auto make_bot = [&](const QString& name) -> std::optional<std::string> {
    QToolButton* new_bot = nullptr;
    EXPECT_TRUE(testing::ui_eventually([&] {
      new_bot = desktop.window()->findChild<QToolButton*>("new-bot");
      return new_bot && new_bot->isVisible();
    }));
    if (!new_bot) return std::nullopt;
    QTest::mouseClick(new_bot, Qt::LeftButton);
    BotDialog* dialog = dialogs->bot_dialog();
    EXPECT_NE(dialog, nullptr);
    if (!dialog) return std::nullopt;
    EXPECT_EQ(dialog->model().agent(), "claude") << dialog->model().agent_notice();
    type_name(dialog->findChild<QLineEdit*>("bot-name"), name);
    auto* submit = dialog->findChild<QPushButton*>("bot-dialog-submit");
    QTest::mouseClick(submit, Qt::LeftButton);
    EXPECT_FALSE(submit->isEnabled()) << "submit waits for the service";
    EXPECT_TRUE(testing::ui_eventually([&] { return dialogs->bot_dialog() == nullptr; })) << serve->err();
    auto found = bot_named(name.toStdString());
    EXPECT_TRUE(found) << mirvane({"bots", "list"}).out << mirvane({"bots", "list"}).err;
    return found;
  };
  const std::optional<std::string> ada = make_bot("Ada");
  ASSERT_TRUE(ada) << serve->err();
  QListWidgetItem* row = nullptr;
  ASSERT_TRUE(testing::ui_eventually([&] { return (row = workspace->sidebar()->row_item("bot-" + *ada)) != nullptr; }));
  EXPECT_EQ(row->text(), "Ada");

  // Its row's context menu edits it.
  QContextMenuEvent context(QContextMenuEvent::Mouse, list->visualItemRect(row).center(),
                            list->viewport()->mapToGlobal(list->visualItemRect(row).center()));
  QApplication::sendEvent(list->viewport(), &context);
  QAction* edit = nullptr;
  ASSERT_TRUE(testing::ui_eventually([&] { return (edit = menu_action("bot-menu-edit")) != nullptr; }));
  edit->trigger();
  ASSERT_NE(dialogs->bot_dialog(), nullptr);
  EXPECT_EQ(dialogs->bot_dialog()->windowTitle(), "Edit bot");
  type_name(dialogs->bot_dialog()->name_input(), "Ada Lovelace");
  QTest::keyClick(dialogs->bot_dialog()->name_input(), Qt::Key_Return);
  ASSERT_TRUE(testing::ui_eventually([&] { return bot_named("Ada Lovelace") == ada; })) << serve->err();
  ASSERT_TRUE(testing::ui_eventually([&] {
    row = workspace->sidebar()->row_item("bot-" + *ada);
    return row && row->text() == "Ada Lovelace";
  }));

  // Two bots make a group chat, named after them, the first chosen leading.
  const std::optional<std::string> bea = make_bot("Bea");
  ASSERT_TRUE(bea) << serve->err();
  // The dialog offers the bots the mirror holds.
  ASSERT_TRUE(testing::ui_eventually([&] { return workspace->sidebar()->row_item("bot-" + *bea) != nullptr; }));
  // Ada's chat is open, its name in the composer, when the group is made.
  auto* input = desktop.window()->findChild<QPlainTextEdit*>("composer-input");
  ASSERT_NE(input, nullptr);
  row = workspace->sidebar()->row_item("bot-" + *ada);
  ASSERT_NE(row, nullptr);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(row).center());
  ASSERT_TRUE(testing::ui_eventually([&] { return input->placeholderText() == "Message Ada Lovelace"; }))
      << input->placeholderText().toStdString();
  QTest::mouseClick(desktop.window()->findChild<QToolButton*>("new-group-chat"), Qt::LeftButton);
  GroupDialog* group = dialogs->group_dialog();
  ASSERT_NE(group, nullptr);
  for (const std::string& id : {*bea, *ada}) {
    auto* bot_row = group->findChild<QWidget*>(QString::fromStdString("group-bot-" + id));
    ASSERT_NE(bot_row, nullptr) << id;
    QTest::mouseClick(bot_row, Qt::LeftButton, {}, QPoint(4, 4));
    QTest::qWait(0);
  }
  QTest::mouseClick(group->findChild<QPushButton*>("group-dialog-submit"), Qt::LeftButton);
  ASSERT_TRUE(testing::ui_eventually([&] { return dialogs->group_dialog() == nullptr; })) << serve->err();
  auto groups = codec::parse_value(mirvane({"groups", "list"}).out);
  ASSERT_TRUE(groups.ok());
  const codec::Value* made = groups->find("groups");
  ASSERT_TRUE(made && made->is_array() && made->as_array().size() == 1u) << mirvane({"groups", "list"}).out;
  const codec::Value& g = made->as_array()[0];
  EXPECT_EQ(g.find("name")->as_string(), "Bea, Ada Lovelace");
  EXPECT_EQ(g.find("lead_bot")->as_string(), *bea);
  EXPECT_EQ(g.find("members")->as_array().size(), 2u);
  EXPECT_EQ(g.find("id")->as_string().rfind("grp_", 0), 0u);
  // The new group chat is open.
  ASSERT_TRUE(testing::ui_eventually([&] {
    const auto selected = desktop.panel().selected_thread();
    const core::Thread* t = selected ? mirror_thread(desktop.mirror->state, *selected) : nullptr;
    return t && t->group && t->group->group() == g.find("id")->as_string();
  }));
  // The composer names the group now, not the bot shown before.
  EXPECT_TRUE(testing::ui_eventually([&] { return input->placeholderText() == "Message Bea, Ada Lovelace"; }))
      << input->placeholderText().toStdString();
  // Back and forth between Ada's chat and the group's, by their rows and
  // by their tabs: the composer names the chat shown.
  const std::string group_row = "group-" + std::to_string(*desktop.panel().selected_thread());
  auto click_row = [&](const std::string& id) {
    QListWidgetItem* item = nullptr;
    EXPECT_TRUE(testing::ui_eventually([&] { return (item = workspace->sidebar()->row_item(id)) != nullptr; })) << id;
    if (item) QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
  };
  auto placeholder_is = [&](const char* text) {
    return testing::ui_eventually([&] { return input->placeholderText() == text; });
  };
  for (int round = 0; round < 2; ++round) {
    click_row("bot-" + *ada);
    EXPECT_TRUE(placeholder_is("Message Ada Lovelace")) << input->placeholderText().toStdString();
    click_row(group_row);
    EXPECT_TRUE(placeholder_is("Message Bea, Ada Lovelace")) << input->placeholderText().toStdString();
  }
  testing::save_shot(desktop.window(), "group-chat-placeholder");

  // The group chat's row menu deletes it, and its group, after the prompt.
  const uint64_t group_thread = *desktop.panel().selected_thread();
  ASSERT_TRUE(testing::ui_eventually([&] {
    return (row = workspace->sidebar()->row_item("group-" + std::to_string(group_thread))) != nullptr;
  }));
  QContextMenuEvent group_context(QContextMenuEvent::Mouse, list->visualItemRect(row).center(),
                                  list->viewport()->mapToGlobal(list->visualItemRect(row).center()));
  QApplication::sendEvent(list->viewport(), &group_context);
  QAction* delete_group = nullptr;
  ASSERT_TRUE(testing::ui_eventually([&] { return (delete_group = menu_action("group-menu-delete")) != nullptr; }));
  delete_group->trigger();
  QMessageBox* group_prompt = nullptr;
  ASSERT_TRUE(testing::ui_eventually([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) group_prompt = box;
    return group_prompt != nullptr;
  }));
  EXPECT_EQ(group_prompt->text().toStdString(), "Delete \u201c" "Bea, Ada Lovelace" "\u201d?");
  QAbstractButton* confirm_group = nullptr;
  for (QAbstractButton* b : group_prompt->buttons())
    if (b->text() == "Delete") confirm_group = b;
  ASSERT_NE(confirm_group, nullptr);
  confirm_group->click();
  ASSERT_TRUE(testing::ui_eventually([&] { return group_count() == 0; })) << mirvane({"groups", "list"}).out;
  ASSERT_TRUE(testing::ui_eventually([&] {
    return workspace->sidebar()->row_item("group-" + std::to_string(group_thread)) == nullptr;
  }));

  // The "…" of Bea's row deletes it once the prompt is answered "Delete".
  ASSERT_TRUE(testing::ui_eventually([&] { return (row = workspace->sidebar()->row_item("bot-" + *bea)) != nullptr; }));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, bots_row_menu_rect(list->visualItemRect(row)).center());
  QAction* del = nullptr;
  ASSERT_TRUE(testing::ui_eventually([&] { return (del = menu_action("bot-menu-delete")) != nullptr; }));
  del->trigger();
  QMessageBox* prompt = nullptr;
  ASSERT_TRUE(testing::ui_eventually([&] {
    prompt = workspace->findChild<QMessageBox*>("bot-delete-prompt");
    return prompt && prompt->isVisible();
  }));
  EXPECT_EQ(prompt->text().toStdString(), "Delete the bot \u201c" "Bea" "\u201d?");
  prompt->findChild<QPushButton*>("bot-delete-confirm")->click();
  ASSERT_TRUE(testing::ui_eventually([&] { return !bot_named("Bea"); })) << serve->err();
  ASSERT_TRUE(testing::ui_eventually([&] { return workspace->sidebar()->row_item("bot-" + *bea) == nullptr; }));
  EXPECT_EQ(bot_named("Ada Lovelace"), ada);

  // A dialog opened while an older one's bot is being made is not closed
  // by that answer; the bot is still made.
  dialogs->open_bot_dialog(std::nullopt);
  type_name(dialogs->bot_dialog()->name_input(), "Cy");
  dialogs->bot_dialog()->submit();
  dialogs->open_bot_dialog(std::nullopt);
  QPointer<BotDialog> second = dialogs->bot_dialog();
  ASSERT_TRUE(testing::ui_eventually([&] { return bot_named("Cy").has_value(); })) << serve->err();
  ASSERT_TRUE(testing::ui_eventually([&] { return workspace->sidebar()->row_item("bot-" + *bot_named("Cy")) != nullptr; }));
  QTest::qWait(200);
  EXPECT_TRUE(second && second->isVisible() && dialogs->bot_dialog() == second);
  EXPECT_TRUE(second && second->findChild<QPushButton*>("bot-dialog-cancel"));
  if (second) QTest::mouseClick(second->findChild<QPushButton*>("bot-dialog-cancel"), Qt::LeftButton);
  EXPECT_TRUE(testing::ui_eventually([&] { return dialogs->bot_dialog() == nullptr; }));
}

// A model picked in the dialog's own picker, from the agent's real model
// list, is the model of the bot made.
TEST_F(BotDialogsServe, TheDialogsModelPickerChoosesTheBotsModel) {
  ASSERT_TRUE(attached_to_service());
  ServeApp app;
  ServeDesktop desktop(work);
  BotDialogs* dialogs = desktop.window()->workspace()->bot_dialogs();
  ASSERT_TRUE(dialogs);
  ASSERT_TRUE(detected_with_claude(desktop)) << serve->err();

  dialogs->open_bot_dialog(std::nullopt);
  BotDialog* dialog = dialogs->bot_dialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_EQ(dialog->model().agent(), "claude");
  QTest::mouseClick(dialog->findChild<QPushButton*>("bot-model"), Qt::LeftButton);
  ASSERT_TRUE(dialog->picker_open());
  // The agent's models, as its program lists them.
  ASSERT_TRUE(testing::ui_eventually([&] { return dialog->picker().cached_models("claude").size() >= 2; },
                                     std::chrono::seconds(60)))
      << serve->err();
  // A row of a model other than the default one ("default" is the agent's
  // default too), as the picker shows it.
  const VisibleRows visible = dialog->picker().visible_entries();
  size_t other = 0;
  while (other < visible.rows.size() &&
         (visible.rows[other].model.is_default || visible.rows[other].model.id == "default"))
    ++other;
  ASSERT_LT(other, visible.rows.size());
  const std::string chosen = visible.rows[other].model.id;
  QWidget* row = nullptr;
  ASSERT_TRUE(testing::ui_eventually([&] {
    row = dialog->picker_view()->findChild<QWidget*>(QString("model-row-%1").arg(other));
    return row && row->isVisible();
  }));
  QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(8, row->height() / 2));
  ASSERT_TRUE(testing::ui_eventually([&] { return dialog->model().model() == chosen; }))
      << dialog->model().model().value_or("-") << " " << chosen;
  type_name(dialog->name_input(), "Mo");
  QTest::mouseClick(dialog->findChild<QPushButton*>("bot-dialog-submit"), Qt::LeftButton);
  ASSERT_TRUE(testing::ui_eventually([&] { return dialogs->bot_dialog() == nullptr; })) << serve->err();
  const std::optional<std::string> mo = bot_named("Mo");
  ASSERT_TRUE(mo) << mirvane({"bots", "list"}).out;
  const std::optional<codec::Value> model = bot_field(*mo, "model");
  ASSERT_TRUE(model && model->is_string()) << mirvane({"bots", "list"}).out;
  EXPECT_EQ(model->as_string(), chosen);
}

}  // namespace
}  // namespace mirvane::desktop
