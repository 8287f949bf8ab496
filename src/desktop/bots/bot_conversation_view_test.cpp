/*
 * Drives a BotConversationView offscreen and checks what a user would see and could click. The
 * tests build a BotConversation from rows made by small helpers, pass it to show_conversation, and
 * then look up child widgets by object name or read view.shown(), the conversation as the view has
 * worked it out. Signals and hooks are caught in local vectors. File look-ups and timers finish
 * later, so the tests that depend on them poll with ui_eventually before they assert. A separate
 * test covers the tickets of LatestRequest.
 */
#include "desktop/bots/bot_conversation_view.h"

#include "core/links/webhook_bots/formats.h"
#include "core/links/webhook_bots/methods.h"
#include "desktop/bots/latest_request.h"
#include "desktop/kit/code_block.h"
#include "desktop/kit/virtual_list.h"
#include "offscreen_app.h"
#include "painted_colour.h"
#include "shots.h"

#include <QTest>

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <QImage>
#include <QToolButton>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace mirvane::desktop {
namespace {

// The index goes into the id and the index field, and the view's child names follow from it:
// user(0, ...) is found as "bot-user-text-0".
BotConversationRow user(std::size_t i, std::string text) {
  BotConversationRow r(BotConversationRow::Kind::User);
  r.id = "bot-user-message-" + std::to_string(i);
  r.index = i;
  r.text = std::move(text);
  return r;
}

// Child names of a bot row count 64 per row: the first bubble of row 1 is "bot-bubble-64", and the
// switch button of row 4 ends in 256. The look-ups below depend on that step.
BotConversationRow answer(std::size_t i, std::vector<std::string> bubbles) {
  BotConversationRow r(BotConversationRow::Kind::Bot);
  r.id = "group-message-" + std::to_string(i);
  r.index = i;
  r.bubbles = std::move(bubbles);
  return r;
}

// The count is read from c.rows because the parameter has been moved from by then. The thread
// number tells conversations apart: showing the same number again updates the rows in place, while
// a new number lands at its end.
BotConversation conversation(uint64_t thread, std::vector<BotConversationRow> rows) {
  BotConversation c;
  c.thread = thread;
  c.rows = std::move(rows);
  c.message_count = c.rows.size();
  return c;
}

// The user's bubble is blue with white text, or takes the colour of the
// private chat's bot mascot: dark grey for ink, dark text on yellow.
TEST(BotConversationView, UserBubblesTakeTheColourOfTheBotsMascot) {
  // Qt needs its application object before the first widget is made. Declared first, it is also
  // destroyed last, after the view.
  testing::OffscreenApp app;
  struct Case {
    const char* avatar;  // none: a group chat
    bool dark;
    QRgb background, text;
  } cases[] = {
      {"\U0001F916", false, 0x1d7cf2, 0xffffff},
      {"mascot:cat:blue", false, 0x1d7cf2, 0xffffff},
      {"mascot:cat:ink", false, 0x18181b, 0xffffff},
      {"mascot:cat:ink", true, 0x3f3f46, 0xffffff},
      {"mascot:cat:yellow", false, 0xeab308, 0x18181b},
      {"mascot:cat:red", true, 0xef3348, 0xffffff},
      {nullptr, false, 0x1d7cf2, 0xffffff},
  };
  // Each case gets a fresh view, so neither a bubble nor a palette left from the case before can
  // satisfy the checks.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.avatar ? c.avatar : "group") + (c.dark ? " dark" : ""));
    BotConversationView view(nullptr);
    QPalette p = view.palette();
    // The window colour is what makes the view light or dark. Ink shows why it matters: its bubble
    // is 0x18181b on white, but on a window of that same colour it would vanish, so 0x3f3f46 is
    // expected there.
    p.setColor(QPalette::Window, c.dark ? QColor(0x18181b) : QColor(0xffffff));
    view.setPalette(p);
    view.resize(800, 600);
    view.show();
    BotConversation shown = conversation(1, {user(0, "hello there")});
    core::Bot bot;
    bot.id = "bot_a";
    bot.name = "Ada";
    bot.avatar = c.avatar ? c.avatar : "";
    shown.chat_bots = {bot};
    if (!c.avatar) {
      // Two bots and the group flag make a group chat, which has no single mascot to take a colour
      // from; the default blue is expected.
      shown.is_group = true;
      core::Bot other = bot;
      other.id = "bot_b";
      shown.chat_bots.push_back(other);
    }
    view.show_conversation(shown);
    QCoreApplication::processEvents();
    auto* text = view.findChild<QLabel*>("bot-user-text-0");
    ASSERT_NE(text, nullptr);
    // QColor::rgb() sets the top byte to the alpha value, so an opaque blue reads 0xff1d7cf2. The
    // mask brings it to the table's form, 0x1d7cf2.
    EXPECT_EQ(testing::most_painted(text).rgb() & 0xffffff, c.background);
    EXPECT_EQ(text->palette().color(text->foregroundRole()).rgb() & 0xffffff, c.text);
    if (c.avatar && std::string_view(c.avatar) == "mascot:cat:ink" && !c.dark)
      testing::save_shot(&view, "bots-user-bubble-ink");
  }
}

TEST(BotConversationView, ShowsRowsByIdKeepsUnchangedRowsAndDrawsDataAsPlainText) {
  testing::OffscreenApp app;
  BotConversationView view(nullptr);
  view.resize(800, 600);
  view.show();
  // The user's tags must come out letter for letter, while the bot's Markdown is rendered:
  // "**bold** reply" reads back as "bold reply".
  view.show_conversation(conversation(1, {user(0, "<b>not bold</b>"), answer(1, {"**bold** reply"})}));
  QCoreApplication::processEvents();

  auto* text = view.findChild<QLabel*>("bot-user-text-0");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->textFormat(), Qt::PlainText);
  EXPECT_EQ(text->text(), "<b>not bold</b>");
  auto* bubble = view.findChild<QTextEdit*>("bot-bubble-64");
  ASSERT_NE(bubble, nullptr);
  EXPECT_EQ(bubble->toPlainText(), "bold reply");

  // A new message: the rows before it keep their widgets; a changed one is
  // made anew.
  QWidget* first = view.list()->row_widget(0);
  QWidget* second = view.list()->row_widget(1);
  ASSERT_TRUE(first && second);
  // The first two rows are built anew with equal contents, so widgets that survive this call show
  // that rows are compared by value and not by address.
  view.show_conversation(
      conversation(1, {user(0, "<b>not bold</b>"), answer(1, {"**bold** reply"}), user(2, "next")}));
  QCoreApplication::processEvents();
  EXPECT_EQ(view.list()->row_widget(0), first);
  EXPECT_EQ(view.list()->row_widget(1), second);
  view.show_conversation(conversation(1, {user(0, "<b>not bold</b>"), answer(1, {"edited"}), user(2, "next")}));
  QCoreApplication::processEvents();
  EXPECT_EQ(view.list()->row_widget(0), first);
  // The edited row is looked up again by name. Its old pointer is not compared, because that
  // widget may be gone and a new one could be given the same address.
  ASSERT_NE(view.findChild<QTextEdit*>("bot-bubble-64"), nullptr);
  EXPECT_EQ(view.findChild<QTextEdit*>("bot-bubble-64")->toPlainText(), "edited");

  // Another conversation lands at its end.
  std::vector<BotConversationRow> many;
  // 200 rows cannot fit into a view 600 pixels high, so the list has to choose which ones to make:
  // row 199 at the end must exist, row 0 must not.
  for (std::size_t i = 0; i < 200; ++i) many.push_back(user(i, "message " + std::to_string(i)));
  view.show_conversation(conversation(2, std::move(many)));
  QCoreApplication::processEvents();
  EXPECT_TRUE(view.list()->following());
  EXPECT_NE(view.findChild<QLabel*>("bot-user-text-199"), nullptr);
  EXPECT_EQ(view.findChild<QLabel*>("bot-user-text-0"), nullptr) << "rows far above are not made";
}

TEST(BotConversationView, CodeInABubbleIsACodeBlockThatCopiesItsCode) {
  testing::OffscreenApp app;
  BotConversationView view(nullptr);
  view.resize(800, 600);
  view.show();
  // No event loop runs between this call and the look-up, so the bubble and its code block must be
  // in place when show_conversation returns.
  view.show_conversation(conversation(1, {user(0, "script?"), answer(1, {"Here:\n\n```py\nprint(1)\n```\n"})}));
  auto* bubble = view.findChild<QWidget*>("bot-bubble-64");
  ASSERT_NE(bubble, nullptr);
  const auto blocks = bubble->findChildren<CodeBlockWidget*>();
  ASSERT_EQ(blocks.size(), 1);
  EXPECT_EQ(blocks[0]->findChild<QLabel*>("code-block-language")->text(), "py");
  // The fence lines, the language tag and the final line break are not part of the code. Both the
  // block and the clipboard must hold just "print(1)".
  EXPECT_EQ(blocks[0]->body()->toPlainText(), "print(1)");
  QTest::mouseClick(blocks[0]->copy_button(), Qt::LeftButton);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "print(1)");
  EXPECT_EQ(blocks[0]->copy_button()->toolTip(), "Copied");
}

TEST(BotConversationView, LiveBlockShowsStatusAndReplySoFar) {
  testing::OffscreenApp app;
  BotConversationView view(nullptr);
  view.resize(800, 600);
  view.show();
  // A reply in progress goes into c.live and not among the rows. Its child names are built from
  // the bot's id instead of a row number; in "bot-live-bot_a-0" the last number is the bubble's
  // position.
  BotConversation c = conversation(3, {user(0, "run it")});
  LiveBlock live;
  live.bot.id = "bot_a";
  live.bot.name = "Ada";
  live.id = "group-active-bot_a";
  live.bubbles = {"Starting."};
  live.status = "Running tests";
  c.live.push_back(live);
  view.show_conversation(c);
  QCoreApplication::processEvents();
  ASSERT_NE(view.findChild<QWidget*>("group-active-bot_a"), nullptr);
  auto* status = view.findChild<QLabel*>("typing-bot_a");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->text(), "Running tests");
  EXPECT_NE(view.findChild<QWidget*>("working-avatar-bot_a"), nullptr);
  ASSERT_NE(view.findChild<QTextEdit*>("bot-live-bot_a-0"), nullptr);
}

// A bubble's links: web pages to the system's browser, files (relative to
// the chat's folder) beside the conversation once they are known to be
// files, nothing else.
TEST(BotConversationView, BubbleLinksOpenPagesAndFilesOnly) {
  testing::OffscreenApp app;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "bot-view-links";
  // The folder name is fixed, so leftovers of an earlier run go first; mkfifo below fails if its
  // path already exists.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "report.pdf") << "%PDF";
  // A named pipe exists without being a regular file, so a check for mere existence would let it
  // through. Opening one for reading can also block until a writer comes.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  BotConversationView view(nullptr);
  std::vector<QUrl> external;
  // Takes the place of the hand-over to the system's browser, so the test starts no program and
  // can list the addresses passed on.
  view.open_external = [&](const QUrl& u) { external.push_back(u); };
  std::vector<QString> files;
  QObject::connect(&view, &BotConversationView::open_file, [&](QString path, QString) { files.push_back(path); });
  BotConversation c = conversation(4, {answer(0, {"see [it](report.pdf)"})});
  c.work_folder = dir;
  view.show_conversation(c);
  // Of these five links two may have an effect: the https page goes to open_external and
  // report.pdf to open_file. The script, the mail address and the pipe must leave both vectors as
  // they are.
  view.open_link("https://example.com/x");
  view.open_link("javascript:alert(1)");
  view.open_link("mailto:a@b.c");
  view.open_link("pipe");
  view.open_link("report.pdf");
  ASSERT_TRUE(testing::ui_eventually([&] { return !files.empty(); }));
  // The wait above ends with the first file. These 100 ms give a wrong signal for the pipe time to
  // arrive before the exact comparison.
  QTest::qWait(100);
  EXPECT_EQ(files, std::vector<QString>{QString::fromStdString((dir / "report.pdf").string())});
  EXPECT_EQ(external, std::vector<QUrl>{QUrl("https://example.com/x")});
  std::filesystem::remove_all(dir);
}

// A reply naming files its turn wrote: shown as written at first, then
// the image leaves the text for its card and the PDF gains a file card,
// which opens the file.
TEST(BotConversationView, RepliesGainTheCardsOfTheFilesTheirTurnWrote) {
  testing::OffscreenApp app;
  // The process id keeps test runs that happen at the same time out of each other's folder.
  const auto dir = std::filesystem::temp_directory_path() / ("bot-view-cards-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(Qt::blue);
  ASSERT_TRUE(image.save(QString::fromStdString((dir / "chart.png").string()), "PNG"));
  std::ofstream(dir / "report.pdf") << "%PDF";
  struct stat st {};
  // The reply's window below is built on the chart's own modification time as the file system
  // reports it, so the fresh files count as written by this turn without a fixed time in the test.
  ASSERT_EQ(::stat((dir / "chart.png").c_str(), &st), 0);
  BotConversationView view(nullptr);
  view.resize(800, 600);
  view.show();
  std::vector<QString> files;
  QObject::connect(&view, &BotConversationView::open_file, [&](QString path, QString) { files.push_back(path); });
  // The first bubble is nothing but the image, the second is text with a link. Once the chart is a
  // card the first has no text left and is dropped; the second keeps its words and gains a file
  // card beside them.
  BotConversationRow row = answer(0, {"![chart](chart.png)", "The [report](report.pdf) is done"});
  row.scan_files = true;
  row.files_window = finished_reply_window(static_cast<uint64_t>(st.st_mtime), std::nullopt, true);
  BotConversation c = conversation(5, {row});
  c.work_folder = dir;
  view.show_conversation(c);
  QCoreApplication::processEvents();
  ASSERT_TRUE(testing::ui_eventually([&] { return view.findChild<QWidget*>("bot-tool-image-0-0") != nullptr; }));
  ASSERT_EQ(view.shown()->rows.at(0).bubbles, std::vector<std::string>{"The [report](report.pdf) is done"});
  // Shown again (the next hub change): the known facts serve at once.
  view.show_conversation(c);
  // Checked without waiting: the result must be there on return. Falling back to the text as
  // written would make the reply jump whenever the conversation is shown again.
  EXPECT_EQ(view.shown()->rows.at(0).bubbles, std::vector<std::string>{"The [report](report.pdf) is done"});
  EXPECT_EQ(view.shown()->rows.at(0).images.size(), 1u);
  // Another folder: the chart is not there, its markup turns into its alt text.
  BotConversation moved = c;
  // This folder is not created, so chart.png names nothing in it. What was learnt about the same
  // relative name in the first folder must not be used here.
  moved.work_folder = dir / "elsewhere";
  view.show_conversation(moved);
  // As written until the facts return; a look-up that finished before the
  // view awaited it has already answered.
  const std::string first = view.shown()->rows.at(0).bubbles.front();
  EXPECT_TRUE(first == "![chart](chart.png)" || first == "chart") << first;
  ASSERT_TRUE(testing::ui_eventually([&] { return view.shown()->rows.at(0).bubbles.front() == "chart"; }));
  EXPECT_TRUE(view.shown()->rows.at(0).images.empty());
  view.show_conversation(c);
  ASSERT_TRUE(testing::ui_eventually([&] { return view.findChild<QWidget*>("bot-tool-image-0-0") != nullptr; }));
  auto* doc = view.findChild<QToolButton*>("bot-file-card-0-0");
  ASSERT_NE(doc, nullptr);
  EXPECT_TRUE(doc->text().startsWith("report.pdf"));
  doc->click();
  ASSERT_TRUE(testing::ui_eventually([&] { return !files.empty(); }));
  EXPECT_EQ(files, std::vector<QString>{QString::fromStdString((dir / "report.pdf").string())});

  // A reply still coming shows the chart it names once, as a card.
  LiveBlock live;
  live.bot.id = "bot_a";
  live.id = "group-active-bot_a";
  live.bubbles = {"Drawing ![c](chart.png)", "![again](chart.png)"};
  live.files_window = live_reply_window(static_cast<uint64_t>(st.st_mtime), true);
  // The same thread without finished rows, so the cards found below can come from the live block
  // alone.
  BotConversation working = conversation(5, {});
  working.work_folder = dir;
  working.live = {live};
  view.show_conversation(working);
  ASSERT_TRUE(testing::ui_eventually([&] { return view.findChild<QWidget*>("bot-live-linked-image-0-0") != nullptr; }));
  // Both bubbles name chart.png, yet there is one card, number 0; a second would be called
  // "bot-live-linked-image-0-1".
  EXPECT_EQ(view.findChild<QWidget*>("bot-live-linked-image-0-1"), nullptr);
  // The first bubble keeps its words, including the space before the image. The second held just
  // the image and goes, so two bubbles become one.
  EXPECT_EQ(view.shown()->live.at(0).bubbles, std::vector<std::string>{"Drawing "});
  std::filesystem::remove_all(dir);
}

// A reply on another device: the chart its turn wrote there (its time
// asked of the device) and a thread file are image cards, drawn from their
// local copies once those are made; the report is a file card.
TEST(BotConversationView, RepliesOnAnotherDeviceShowTheirImagesFromLocalCopies) {
  testing::OffscreenApp app;
  const auto dir = std::filesystem::temp_directory_path() / ("bot-view-remote-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(Qt::red);
  // One picture serves as the local copy of both images. Its name differs from theirs, so the
  // checks can tell a copy's path from the path on the device.
  ASSERT_TRUE(image.save(QString::fromStdString((dir / "copy.png").string()), "PNG"));
  const std::string thread_file = "/home/far/.mirvane/threads/9/files/plot.png";

  // The look-ups below hold these by reference. They are declared before the view and so outlive
  // it, and the test changes copied and revision later to play the arrival of the copies.
  bool copied = false;
  uint64_t revision = 1;
  std::vector<std::pair<std::string, std::string>> copies_asked;
  std::vector<std::string> times_asked;
  TranscriptLookups lookups;
  lookups.file_mtimes = [&](const std::string& device, const std::vector<std::string>& paths) {
    EXPECT_EQ(device, "peer:far");
    times_asked.insert(times_asked.end(), paths.begin(), paths.end());
    std::vector<std::optional<uint64_t>> out;
    // One time for each path, in the order asked: 10 for old.png and 1500 for the others. Against
    // the window built from 1520 below, 1500 counts as this turn's work and 10 does not.
    for (const auto& p : paths) out.push_back(p == "/far/proj/old.png" ? 10 : 1500);
    return out;
  };
  lookups.image_local_copy = [&](const std::string& device, const std::string& path) -> std::optional<std::filesystem::path> {
    copies_asked.emplace_back(device, path);
    // An empty answer means that there is no copy yet. The card must still appear, with the file's
    // name in place of the picture.
    if (!copied) return std::nullopt;
    return dir / "copy.png";
  };
  lookups.revision = [&] { return revision; };

  BotConversationView view(nullptr);
  view.set_lookups(lookups);
  view.resize(800, 600);
  view.show();
  BotConversationRow row =
      answer(0, {"Drawn: ![chart](chart.png) ![old](old.png)", "![plot](" + thread_file + ")", "The [report](out/report.pdf)"});
  row.scan_files = true;
  row.files_window = finished_reply_window(1520, std::nullopt, true);
  BotConversation c = conversation(6, {row});
  c.remote_device = "peer:far";
  c.work_folder = std::filesystem::path("/far/proj");
  view.show_conversation(c);
  QCoreApplication::processEvents();

  // A reference into the view's own data. It is read in the checks right below and not after the
  // next show_conversation, which may replace the rows.
  const BotConversationRow& shown = view.shown()->rows.at(0);
  // A relative target is joined to the work folder, so chart.png becomes /far/proj/chart.png,
  // while the absolute thread path stays as it is. These are paths on the device, wherever the
  // pictures are drawn from.
  EXPECT_EQ(shown.images, (std::vector<std::filesystem::path>{"/far/proj/chart.png", thread_file}));
  EXPECT_EQ(shown.documents, std::vector<std::filesystem::path>{"/far/proj/out/report.pdf"});
  // The cards leave the text; an image of another time keeps its alt text.
  EXPECT_EQ(shown.bubbles, (std::vector<std::string>{"Drawn:  old", "The [report](out/report.pdf)"}));
  // The thread file is missing from this list because it gets its card without a question about
  // its time. The others are asked in the order in which the text names them.
  EXPECT_EQ(times_asked, (std::vector<std::string>{"/far/proj/chart.png", "/far/proj/old.png", "/far/proj/out/report.pdf"}));
  ASSERT_TRUE(testing::ui_eventually([&] { return view.findChild<QToolButton*>("bot-tool-image-0-1") != nullptr; }));
  // No copy yet: the cards show names.
  EXPECT_TRUE(view.findChild<QToolButton*>("bot-tool-image-0-0")->icon().isNull());
  EXPECT_TRUE(view.findChild<QToolButton*>("bot-tool-image-0-0")->text().contains("chart.png"));
  EXPECT_NE(view.findChild<QToolButton*>("bot-file-card-0-0"), nullptr);
  // The pair is searched for and the list is not compared whole, so the test does not fix how
  // often or in what order copies are asked for.
  EXPECT_NE(std::find(copies_asked.begin(), copies_asked.end(), std::make_pair(std::string("peer:far"), thread_file)),
            copies_asked.end());

  // The copies are made: the owner shows the conversation again.
  copied = true;
  // The conversation passed in next is the same as before, so the raised revision is the sign that
  // the look-ups may now answer differently.
  ++revision;
  view.show_conversation(c);
  ASSERT_TRUE(testing::ui_eventually([&] {
    auto* chart = view.findChild<QToolButton*>("bot-tool-image-0-0");
    auto* plot = view.findChild<QToolButton*>("bot-tool-image-0-1");
    return chart && plot && !chart->icon().isNull() && !plot->icon().isNull();
  }));
  // image_files runs parallel to images, entry for entry; here both entries are the same copy.
  EXPECT_EQ(view.shown()->rows.at(0).image_files,
            (std::vector<std::filesystem::path>{dir / "copy.png", dir / "copy.png"}));
  // A click opens the file on its device, not the copy.
  std::vector<std::pair<QString, QString>> opened;
  QObject::connect(&view, &BotConversationView::open_file,
                   [&](QString path, QString device) { opened.emplace_back(path, device); });
  view.findChild<QToolButton*>("bot-tool-image-0-0")->click();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened.front(), std::make_pair(QString("/far/proj/chart.png"), QString("peer:far")));
  std::filesystem::remove_all(dir);
}

// An error reply's buttons: the cloud settings for a cloud bot (for the
// chat's device), the agent switch otherwise, none for "Interrupted" or an
// unknown group sender.
TEST(BotConversationView, ErrorRowsOfferTheCloudSettingsOrTheAgentSwitch) {
  testing::OffscreenApp app;
  BotConversationView view(nullptr);
  view.resize(900, 700);
  view.show();
  core::Bot cloud;
  cloud.id = "bot_c";
  cloud.cloud = core::CloudAgent{"brindlow", "a1", ""};
  // Copied from the other cloud bot so that just the id and the provider differ. The button's text
  // and the flag sent by configure_cloud must therefore come from the provider.
  core::Bot zari = cloud;
  zari.id = "bot_z";
  zari.cloud->provider = "zari_bot";
  core::Bot plain;
  plain.id = "bot_p";
  auto failed = [](size_t i, std::string text, std::optional<core::Bot> sender) {
    BotConversationRow r = answer(i, {std::move(text)});
    r.error = true;
    r.sender = std::move(sender);
    return r;
  };
  // Rows 0 to 4 give names ending in 0, 64, 128, 192 and 256. Rows 0 and 4 have the same bot, so
  // the missing button of row 0 must be due to its text; the space and line break around
  // "Interrupted" must not hide the match.
  BotConversation c = conversation(6, {failed(0, " Interrupted\n", plain), failed(1, "boom", cloud),
                                       failed(2, "boom", zari), failed(3, "boom", std::nullopt),
                                       failed(4, "boom", plain)});
  // In a group the sender is what tells whose reply it is. Row 3 has none, so there is no bot
  // whose agent could be switched.
  c.is_group = true;
  c.remote_device = "peer:far";
  std::vector<QString> switched;
  std::vector<std::pair<bool, QString>> configured;
  QObject::connect(&view, &BotConversationView::configure_cloud,
                   [&](bool zari_bot, QString device) { configured.emplace_back(zari_bot, device); });
  QObject::connect(&view, &BotConversationView::switch_model, [&](QString bot) { switched.push_back(bot); });
  view.show_conversation(c);
  QCoreApplication::processEvents();
  // findChild gives null for a name that does not exist, which is how the checks say that a button
  // is absent. Where one is clicked, it has been found not null or read first.
  auto button = [&](const std::string& id) { return view.findChild<QPushButton*>(QString::fromStdString(id)); };
  ASSERT_NE(view.findChild<QLabel*>("bot-err-0"), nullptr);
  EXPECT_EQ(button("bot-err-switch-model-0"), nullptr) << "Interrupted has no buttons";
  EXPECT_EQ(button("bot-err-cloud-settings-0"), nullptr);
  ASSERT_NE(button("bot-err-cloud-settings-64"), nullptr);
  EXPECT_EQ(button("bot-err-cloud-settings-64")->text(), "Configure Cloud Agent");
  EXPECT_EQ(button("bot-err-switch-model-64"), nullptr);
  EXPECT_EQ(button("bot-err-cloud-settings-128")->text(), "Configure Zari Bot");
  EXPECT_EQ(button("bot-err-switch-model-192"), nullptr) << "a group reply of an unknown bot";
  ASSERT_NE(button("bot-err-switch-model-256"), nullptr);
  button("bot-err-switch-model-256")->click();
  EXPECT_EQ(switched, std::vector<QString>{"bot_p"});
  // The cloud settings open for the chat's device, Zari's for a Zari bot.
  button("bot-err-cloud-settings-64")->click();
  button("bot-err-cloud-settings-128")->click();
  // The flag is false for the general cloud bot and true for the one whose provider is "zari_bot".
  // The clicks are reported in order, both with the chat's device.
  EXPECT_EQ(configured, (std::vector<std::pair<bool, QString>>{{false, "peer:far"}, {true, "peer:far"}}));
  EXPECT_EQ(switched.size(), 1u) << "the settings buttons switch nothing";
}

// Taking ticket b makes a stale, and destroying the source makes b stale too. current is static
// and needs just the ticket, so late work can ask whether it still counts even when its
// LatestRequest is gone.
TEST(LatestRequest, OnlyTheNewestTicketIsCurrent) {
  // Held by pointer so that the test can destroy the source while its tickets live on.
  auto latest = std::make_unique<LatestRequest>();
  const auto a = latest->next();
  const auto b = latest->next();
  EXPECT_FALSE(LatestRequest::current(a));
  EXPECT_TRUE(LatestRequest::current(b));
  latest.reset();
  EXPECT_FALSE(LatestRequest::current(b));
}

}  // namespace
}  // namespace mirvane::desktop

namespace mirvane::desktop {
namespace {

// A webhook bot's "no reply" notice: the fixed explanation with the prompt
// button, whose "Copied" mark clears itself, and the settings button; the
// same text from another bot, or as an error, is no notice.
TEST(BotConversationView, WebhookBotsNoReplyNoticeOffersThePromptAndTheSettings) {
  testing::OffscreenApp app;
  BotConversationView view(nullptr);
  view.resize(900, 700);
  view.show();
  core::Bot zari;
  zari.id = "bot_z";
  zari.cloud = core::CloudAgent{"zari_bot", "z1", ""};
  core::Bot plain;
  plain.id = "bot_p";
  const std::string notice(core::kZariNoReplyNotice);
  auto reply = [&](size_t i, const core::Bot& sender, bool error) {
    BotConversationRow r = answer(i, {notice});
    r.sender = sender;
    r.error = error;
    return r;
  };
  // All three rows carry the same text. Row 0 qualifies as a notice, row 1 fails by its sender and
  // row 2 by its error flag; they are looked up under 0, 64 and 128.
  BotConversation c = conversation(7, {reply(0, zari, false), reply(1, plain, false), reply(2, zari, true)});
  c.is_group = true;
  std::vector<bool> configured;
  QObject::connect(&view, &BotConversationView::configure_cloud, [&](bool z, QString) { configured.push_back(z); });
  view.show_conversation(c);
  QCoreApplication::processEvents();
  auto* text = view.findChild<QLabel*>("zari-no-reply-0");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text().toStdString(), notice);
  EXPECT_EQ(view.findChild<QWidget*>("zari-no-reply-64"), nullptr);
  EXPECT_NE(view.findChild<QWidget*>("bot-bubble-64"), nullptr);
  EXPECT_EQ(view.findChild<QWidget*>("zari-no-reply-128"), nullptr);
  EXPECT_NE(view.findChild<QWidget*>("bot-err-128"), nullptr);
  // The notice keeps the bubble's own copy actions.
  EXPECT_NE(view.findChild<QWidget*>("copy-bot-bubble-0"), nullptr);

  // Looked up afresh on each call, since redrawing the row may replace the button and leave a kept
  // pointer dangling. The polled conditions test for null for the same reason.
  auto prompt = [&] { return view.findChild<QPushButton*>("zari-copy-reply-prompt-0"); };
  ASSERT_NE(prompt(), nullptr);
  EXPECT_EQ(prompt()->text(), "Copy auto-reply prompt");
  prompt()->click();
  QCoreApplication::processEvents();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), core::zari_bot_update_rule_prompt());
  // The mark is a pair of thread and key. The prompt of row 0 has key 200000, apart from the
  // 100064 that a copy of row 1's bubble gets below.
  EXPECT_EQ(view.copied(), std::make_optional(std::make_pair(uint64_t{7}, uint64_t{200000})));
  ASSERT_TRUE(testing::ui_eventually([&] { return prompt() && prompt()->text() == "Copied"; }));
  ASSERT_TRUE(testing::ui_eventually([&] { return prompt() && prompt()->text() == "Copy auto-reply prompt"; }));
  EXPECT_EQ(view.copied(), std::nullopt);

  // A copy within the 2 seconds takes the mark; the timer leaves it. A timer
  // started after the prompt's, with an interval no coarse timer's slack
  // can reorder, tells when the prompt's has fired.
  prompt()->click();
  QTimer after_its_timer;
  after_its_timer.setSingleShot(true);
  after_its_timer.start(std::chrono::seconds(3));
  // 64 stands for the first bubble of row 1, and the expected 100064 puts kCopyKey at 100000. The
  // view has one mark, so this copy takes it from the prompt. If the prompt's timer cleared the
  // mark without checking whose it is, copied() would be empty below.
  view.copy_text("other", 64 + BotConversationView::kCopyKey);
  ASSERT_TRUE(testing::ui_eventually([&] { return !after_its_timer.isActive(); }));
  EXPECT_EQ(view.copied(), std::make_optional(std::make_pair(uint64_t{7}, uint64_t{100064})));
  EXPECT_EQ(prompt()->text(), "Copy auto-reply prompt");

  view.findChild<QPushButton*>("zari-no-reply-settings-0")->click();
  EXPECT_EQ(configured, std::vector<bool>{true});
}

}  // namespace
}  // namespace mirvane::desktop
