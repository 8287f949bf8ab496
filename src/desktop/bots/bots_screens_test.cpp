// Pictures of the bot conversations and dialogs, each drawn after the test
// checked what it shows: a chat with a wide bubble, file cards and an error
// row; a bot at work; a group chat with private-message cards; an empty
// group; a webhook bot's notice; both dialogs; the same in Chinese.
#include "desktop/bots/bot_conversation_view.h"
#include "desktop/bots/bot_view_testing.h"
#include "desktop/bots/bot_dialog.h"
#include "desktop/bots/group_dialog.h"
#include "desktop/kit/avatar_stack.h"
#include "desktop/kit/code_block.h"

#include "core/model/i18n/i18n.h"
#include "core/links/webhook_bots/formats.h"
#include "offscreen_app.h"
#include "shots.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;

// Sets just the fields these pictures depend on; the id matters most, since element names and
// avatar lookups are built from it.
core::Bot bot(std::string id, std::string name, std::string avatar) {
  core::Bot b;
  b.id = std::move(id);
  b.name = std::move(name);
  b.avatar = std::move(avatar);
  b.agent = "claude";
  return b;
}

// The first row gets no top margin, whatever is passed.
BotConversationRow user(std::size_t i, std::string text, int margin = 18) {
  BotConversationRow r(BotConversationRow::Kind::User);
  r.id = "bot-user-message-" + std::to_string(i);
  r.index = i;
  r.margin_top = i ? margin : 0;
  r.text = std::move(text);
  return r;
}

// The id has the "group-message-" prefix in single-bot chats too. The header is off by default and
// turned on by the group test, where several bots answer. The fixed time label keeps the picture
// the same from run to run.
BotConversationRow answer(std::size_t i, const core::Bot& from, std::vector<std::string> bubbles, bool header = false) {
  BotConversationRow r(BotConversationRow::Kind::Bot);
  r.id = "group-message-" + std::to_string(i);
  r.index = i;
  r.margin_top = i ? 18 : 0;
  r.sender = from;
  r.header = header;
  r.bubbles = std::move(bubbles);
  r.time_label = "10:24";
  for (const auto& b : r.bubbles) r.copy_text += b;
  return r;
}

// The text of the element `id`: a text view's or label's own, or, for a
// bubble of text and code blocks, its text views' in order.
QString text_of(QWidget* root, const char* id) {
  // The order matters: a plain text view or label answers for itself before the container case
  // gathers its children. A missing element yields an empty string, so a `contains` check fails
  // cleanly instead of dereferencing null.
  if (auto* e = root->findChild<QTextEdit*>(id)) return e->toPlainText();
  if (auto* l = root->findChild<QLabel*>(id)) return l->text();
  QStringList parts;
  if (auto* w = root->findChild<QWidget*>(id))
    for (QTextEdit* e : w->findChildren<QTextEdit*>()) parts << e->toPlainText();
  return parts.join('\n');
}

// Switches the translation lookup for one scope.
struct Chinese {
  // The old language is read in the initialiser, before the body switches it. The setting is
  // shared by the whole process, so restoring it in the destructor keeps later tests in their
  // language even when an ASSERT leaves the test early.
  Chinese() : before(core::i18n_current_language()) { core::i18n_set_language(core::kLangSimplifiedChinese); }
  ~Chinese() { core::i18n_set_language(before); }
  std::uint8_t before;
};

// Gives each test an empty folder for the files its chat links to, and builds the two larger
// conversations. The builders return plain values, so a test can show them in a view of its own.
class BotsScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's folder; the
    // removal below clears what an aborted run with the same id left behind.
    dir_ = fs::temp_directory_path() / ("bots-screens-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A chart the turn wrote and a report, both in the chat's folder.
  ReplyWindow write_files() {
    QImage chart(320, 180, QImage::Format_RGB32);
    // A QImage made from a size starts with undefined pixels, so the background has to be filled
    // first.
    chart.fill(QColor(0xf4, 0xf6, 0xfb));
    // Eight rising bars, 24 wide and 36 apart. The first covers y 160 to 169, the last y 20 to 169
    // and x 272 to 295, which stays inside the 320 by 180 image.
    for (int x = 0; x < 8; ++x)
      for (int y = 180 - 20 * (x + 1); y < 170; ++y)
        for (int w = 0; w < 24; ++w) chart.setPixelColor(20 + x * 36 + w, y, QColor(0x3b, 0x82, 0xf6));
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(chart.save(QString::fromStdString((dir_ / "chart.png").string()), "PNG"));
    // The temporary stream closes at the end of the statement, so the file is on disk before the
    // conversation reaches a view.
    std::ofstream(dir_ / "report.pdf") << "%PDF-1.4\n";
    struct stat st {};
    EXPECT_EQ(::stat((dir_ / "chart.png").c_str(), &st), 0);
    // Built from the chart's own modification time, in whole seconds, so the window matches the
    // file without reading the clock a second time.
    return finished_reply_window(static_cast<uint64_t>(st.st_mtime), std::nullopt, true);
  }

  BotConversation chat_with_cards() {
    const core::Bot ada = bot("bot_ada", "Ada", "mascot:cat:red");
    BotConversation c;
    c.thread = 11;
    c.chat_bots = {ada};
    // The reply's links "chart.png" and "report.pdf" are relative and need this folder to lead to
    // the files.
    c.work_folder = dir_;
    c.rows.push_back(user(0, "Run the tests and chart the timings, please."));
    BotConversationRow reply = answer(
        1, ada,
        {"All **42 tests** pass. The slowest suites, in seconds:\n\n"
         "| Suite | Time | Change |\n| --- | ---: | ---: |\n| parser | 12.4 | -8 % |\n| renderer | 9.1 | +2 % |\n"
         "| network | 4.7 | -1 % |\n\n"
         "```sh\nnpm test -- --reporter=dot\n```\n\n"
         "The parser got faster after the cache change; the renderer is within noise. "
         "![chart](chart.png)",
         "The [full report](report.pdf) has every suite."});
    reply.scan_files = true;
    // This call also creates the files, so they exist by the time the conversation is shown and
    // the scan can find them.
    reply.files_window = write_files();
    c.rows.push_back(reply);
    c.rows.push_back(user(2, "And the flaky network test?"));
    BotConversationRow failed = answer(3, ada, {"API Error: 529 Overloaded. The model is busy; try again in a minute."});
    // With this flag the bubble's text is shown as an error label with a button for switching the
    // model, not as an ordinary answer.
    failed.error = true;
    c.rows.push_back(failed);
    c.message_count = 4;
    return c;
  }

  // Covers both directions of private messages: an exchange started by a member of the group, and
  // a question arriving from a bot outside it.
  BotConversation group_with_cards() {
    const core::Bot ada = bot("bot_ada", "Ada", "mascot:cat:red");
    const core::Bot bob = bot("bot_bob", "Bob", "mascot:panda:blue");
    const core::Bot cy = bot("bot_cy", "Cy", "mascot:fox:orange");
    BotConversation c;
    c.thread = 12;
    c.is_group = true;
    c.chat_bots = {ada, bob, cy};
    c.title = "Release crew";
    c.rows.push_back(user(0, "Please kick off the release plan."));
    BotConversationRow lead = answer(1, ada, {"Plan is ready and the build is checked. @Cy can you review it?"}, true);
    core::PeerExchange asked;
    asked.id = "dm_1";
    asked.from_name = "Ada";
    asked.to_bot_id = bob.id;
    asked.to_name = "Bob";
    asked.to_avatar = bob.avatar;
    asked.query = "Check the build status of the release branch.";
    asked.reply = "The build is green: 312 tests passed, no warnings.";
    asked.target_chat_id = 21;
    // An exchange hangs on the row of the bot that asked. The row index 1 and the id "dm_1" both
    // return in the card's element name, "peer-card-msg-1-0-dm_1".
    lead.exchanges = {asked};
    c.rows.push_back(lead);
    c.rows.push_back(answer(2, cy, {"Reviewed: looks good. One note: tag the release after the changelog lands."}, true));
    BotConversationRow incoming(BotConversationRow::Kind::Peer);
    incoming.id = "peer-message-3";
    incoming.index = 3;
    incoming.margin_top = 18;
    incoming.sender_name = "Dee";
    // Dee is not among chat_bots, so her name, id and avatar travel with the row instead of being
    // looked up. Question and answer share this row.
    incoming.peer = core::PeerSender{"Dee", std::string("bot_dee"), std::string("mascot:rabbit:green")};
    incoming.text = "Can the crew share the release date?";
    incoming.reply = "Friday, once the changelog is merged.";
    incoming.replier = "Ada";
    c.rows.push_back(incoming);
    // Set by hand, not derived from the rows: there are four rows, the last holding both a
    // question and its answer.
    c.message_count = 5;
    return c;
  }

  fs::path dir_;
};

TEST_F(BotsScreens, AChatWithAWideBubbleFileCardsAndAnErrorRow) {
  // Declared first so that it is destroyed last: widgets need a living application object from
  // construction to destruction.
  testing::OffscreenApp app;
  ShownBotConversation shown(QSize(960, 900));
  BotConversationView& view = shown.view;
  view.show_conversation(chat_with_cards());
  // The cards are waited for because they need not be there when show_conversation returns.
  ASSERT_TRUE(testing::ui_eventually([&] {
    return view.findChild<QWidget*>("bot-tool-image-1-0") && view.findChild<QWidget*>("bot-file-card-1-0");
  }));
  // A card can exist before its picture is loaded, and the shot would then show it blank. The
  // button is looked up again on each poll, so no pointer is kept across a rebuild.
  ASSERT_TRUE(testing::ui_eventually([&] {
    auto* chart = view.findChild<QToolButton*>("bot-tool-image-1-0");
    return chart && !chart->icon().isNull();
  }));
  const BotConversationRow& reply = view.shown()->rows.at(1);
  ASSERT_EQ(reply.bubbles.size(), 2u);
  // The builder put the image link into this bubble, so its absence shows that the view took it
  // out of the conversation it holds.
  EXPECT_EQ(reply.bubbles[0].find("![chart]"), std::string::npos) << "the chart is a card, not text";
  // Element numbers advance by 64 per row: the first bubble of row 1 is 64, of row 2 it is 128,
  // and the error in row 3 is 192. Inserting a row in the builder shifts these names.
  EXPECT_TRUE(text_of(&view, "bot-bubble-64").contains("renderer"));
  EXPECT_TRUE(text_of(&view, "bot-bubble-64").contains("npm test"));
  // Its command is a code block of its own.
  const auto code = view.findChild<QWidget*>("bot-bubble-64")->findChildren<CodeBlockWidget*>();
  // Fatal, because the next line indexes the list.
  ASSERT_EQ(code.size(), 1);
  EXPECT_EQ(code[0]->body()->toPlainText(), "npm test -- --reporter=dot");
  // Compares just the beginning, leaving the card free to show more after the file name.
  EXPECT_TRUE(view.findChild<QToolButton*>("bot-file-card-1-0")->text().startsWith("report.pdf"));
  ASSERT_NE(view.findChild<QLabel*>("bot-err-192"), nullptr);
  EXPECT_TRUE(view.findChild<QLabel*>("bot-err-192")->text().contains("529"));
  EXPECT_NE(view.findChild<QPushButton*>("bot-err-switch-model-192"), nullptr);
  // The error text stands out from the background it is drawn on.
  const QLabel* err = view.findChild<QLabel*>("bot-err-192");
  const QColor ink = err->palette().color(QPalette::WindowText);
  const QColor ground = view.palette().color(QPalette::Window);
  // Lightness runs from 0 to 1, and the absolute difference lets the check hold for dark text on
  // light and for light on dark. Ink at 0.45 on ground at 0.97 differs by 0.52 and passes.
  EXPECT_GT(std::abs(ink.lightnessF() - ground.lightnessF()), 0.25) << ink.name().toStdString();
  testing::save_shot(&view, "bots-chat-bubbles-cards-error");
}

TEST_F(BotsScreens, ABotAtWorkShowsItsReplySoFarAndItsStatus) {
  testing::OffscreenApp app;
  ShownBotConversation shown(QSize(900, 600));
  BotConversationView& view = shown.view;
  BotConversation c;
  c.thread = 13;
  c.chat_bots = {bot("bot_ada", "Ada", "mascot:cat:red")};
  c.rows.push_back(user(0, "Run the test suite."));
  c.message_count = 1;
  // The unfinished reply lives in a block beside the rows, so message_count stays at 1 for the
  // user's message alone.
  LiveBlock live;
  live.bot = c.chat_bots.front();
  live.id = "group-active-bot_ada";
  live.bubbles = {"Starting with the unit tests; the integration suite comes next."};
  // The status is handed over ready-made; the view shows it as given, and no tool items are needed
  // here.
  live.status = "Running tests";
  c.live.push_back(live);
  // The same id as the live block's bot; the typing label, the working avatar and the live bubble
  // are all named after it.
  c.busy_bots = {"bot_ada"};
  view.show_conversation(c);
  ASSERT_TRUE(testing::ui_eventually([&] { return view.findChild<QLabel*>("typing-bot_ada") != nullptr; }));
  EXPECT_EQ(view.findChild<QLabel*>("typing-bot_ada")->text(), "Running tests");
  EXPECT_NE(view.findChild<QWidget*>("working-avatar-bot_ada"), nullptr);
  EXPECT_TRUE(text_of(&view, "bot-live-bot_ada-0").contains("unit tests"));
  testing::save_shot(&view, "bots-live-block");
}

TEST_F(BotsScreens, AGroupChatWithPrivateMessageCards) {
  testing::OffscreenApp app;
  ShownBotConversation shown(QSize(960, 820));
  BotConversationView& view = shown.view;
  view.show_conversation(group_with_cards());
  ASSERT_TRUE(testing::ui_eventually([&] { return view.findChild<QWidget*>("peer-card-msg-1-0-dm_1") != nullptr; }));
  QWidget* card = view.findChild<QWidget*>("peer-card-msg-1-0-dm_1");
  // The card's labels are searched together because the sentence is not tied to a named element.
  bool names_bob = false;
  for (const QLabel* l : card->findChildren<QLabel*>()) names_bob |= l->text().contains("Sent private message to Bob");
  EXPECT_TRUE(names_bob);
  ASSERT_NE(view.findChild<QWidget*>("peer-in-card-12-3"), nullptr);
  EXPECT_NE(view.findChild<QWidget*>("group-message-2"), nullptr);
  EXPECT_TRUE(text_of(&view, "bot-bubble-128").contains("Reviewed"));
  testing::save_shot(&view, "bots-group-peer-cards");
}

TEST_F(BotsScreens, AnEmptyGroupAndAWebhookBotsNotice) {
  testing::OffscreenApp app;
  ShownBotConversation shown(QSize(900, 600));
  BotConversationView& view = shown.view;
  BotConversation empty;
  empty.thread = 14;
  empty.is_group = true;
  empty.title = "Release crew";
  empty.chat_bots = {bot("bot_ada", "Ada", "mascot:cat:red"), bot("bot_bob", "Bob", "mascot:panda:blue"),
                     bot("bot_cy", "Cy", "mascot:fox:orange")};
  // An intro row reuses the general fields: `text` holds the group's name and `sender_name` the
  // description.
  BotConversationRow intro(BotConversationRow::Kind::Intro);
  intro.id = "group-intro";
  intro.text = "Release crew";
  intro.sender_name = "Plans, builds and ships the releases.";
  empty.rows.push_back(intro);
  view.show_conversation(empty);
  ASSERT_TRUE(testing::ui_eventually([&] { return view.findChild<QWidget*>("group-intro") != nullptr; }));
  bool titled = false;
  for (const QLabel* l : view.findChild<QWidget*>("group-intro")->findChildren<QLabel*>())
    titled |= l->text() == "Release crew";
  EXPECT_TRUE(titled);
  auto* stack = view.findChild<AvatarStackWidget*>("group-intro-avatars");
  ASSERT_NE(stack, nullptr);
  // Counts the circles drawn, which for three members is the whole group.
  EXPECT_EQ(stack->shown(), 3u);
  for (const char* id : {"group-intro-member-bot_ada", "group-intro-member-bot_bob", "group-intro-member-bot_cy"})
    EXPECT_NE(view.findChild<QWidget*>(id), nullptr) << id;
  testing::save_shot(&view, "bots-group-empty");

  core::Bot zari = bot("bot_z", "Support desk", "mascot:bot:teal");
  // The cloud agent is what makes this a webhook bot; the other fields are those of an ordinary
  // one.
  zari.cloud = core::CloudAgent{"zari_bot", "z1", ""};
  BotConversation hook;
  hook.thread = 15;
  hook.chat_bots = {zari};
  hook.rows.push_back(user(0, "Where is my order?"));
  // No flag marks this answer: its text is exactly the notice constant and its sender has a cloud
  // agent. The view then shows a notice label with a copy button under the row's number, 64.
  hook.rows.push_back(answer(1, zari, {std::string(core::kZariNoReplyNotice)}));
  hook.message_count = 2;
  // The same view is used again, so this also covers replacing a group's intro with a single bot's
  // chat.
  view.show_conversation(hook);
  ASSERT_TRUE(testing::ui_eventually([&] { return view.findChild<QLabel*>("zari-no-reply-64") != nullptr; }));
  EXPECT_EQ(view.findChild<QLabel*>("zari-no-reply-64")->text().toStdString(), std::string(core::kZariNoReplyNotice));
  ASSERT_NE(view.findChild<QPushButton*>("zari-copy-reply-prompt-64"), nullptr);
  EXPECT_EQ(view.findChild<QPushButton*>("zari-copy-reply-prompt-64")->text(), "Copy auto-reply prompt");
  testing::save_shot(&view, "bots-webhook-notice");
}

TEST_F(BotsScreens, TheBotDialogAndTheGroupDialog) {
  testing::OffscreenApp app;
  // Both dialogs receive this kit, so it is declared ahead of them and outlives them.
  KitContext kit;
  BotDialogModel model(std::nullopt, std::nullopt, {}, 0);
  // An empty agent list is passed on purpose: the submit button must still become enabled once a
  // name is typed.
  model.set_agents(std::vector<zorbel::AgentInfo>{});
  BotDialog dialog(std::move(model), kit, nullptr);
  dialog.show();
  // Key events go through the field's normal editing path, so the dialog reacts as it would to a
  // person typing.
  QTest::keyClicks(dialog.name_input(), "Ada");
  EXPECT_EQ(dialog.windowTitle(), "Create new Bot");
  auto* submit = dialog.findChild<QPushButton*>("bot-dialog-submit");
  ASSERT_NE(submit, nullptr);
  EXPECT_TRUE(submit->isEnabled());
  EXPECT_NE(dialog.findChild<QToolButton*>("bot-shape-bird"), nullptr);
  testing::save_shot(&dialog, "bots-bot-dialog");

  GroupDialog group(GroupDialogModel(std::nullopt,
                                     {bot("a", "Ada", "mascot:cat:red"), bot("b", "Bob", "mascot:panda:blue"),
                                      bot("c", "Cy", "mascot:fox:orange")},
                                     {"/work/site"}),
                    kit, nullptr);
  group.show();
  auto* create = group.findChild<QPushButton*>("group-dialog-submit");
  ASSERT_NE(create, nullptr);
  // Three bots are offered but none has been picked yet, so the group cannot be created.
  EXPECT_FALSE(create->isEnabled()) << "two bots at least";
  testing::save_shot(&group, "bots-group-dialog");
}

TEST_F(BotsScreens, TheChatInChinese) {
  testing::OffscreenApp app;
  // Placed between the application and the view: the view is built with Chinese texts and is gone
  // before the old language returns.
  Chinese chinese;
  ShownBotConversation shown(QSize(960, 900));
  BotConversationView& view = shown.view;
  view.show_conversation(chat_with_cards());
  ASSERT_TRUE(testing::ui_eventually([&] {
    auto* chart = view.findChild<QToolButton*>("bot-tool-image-1-0");
    return chart && !chart->icon().isNull() && view.findChild<QPushButton*>("bot-err-switch-model-192");
  }));
  const QString english = "Switch agent and model";
  // Both checks are needed. The comparison with the lookup alone would also pass if the
  // translation were missing and the English text came back unchanged.
  EXPECT_NE(view.findChild<QPushButton*>("bot-err-switch-model-192")->text(), english);
  EXPECT_EQ(view.findChild<QPushButton*>("bot-err-switch-model-192")->text().toStdString(),
            core::i18n_translate_owned("Switch agent and model"));
  testing::save_shot(&view, "bots-chat-zh-CN");
}

}  // namespace
}  // namespace mirvane::desktop
