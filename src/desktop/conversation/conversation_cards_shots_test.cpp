// Pictures of the transcript's acting cards, each drawn only after the test
// checked what it shows: the connector card in its six states, the
// automation prompts, a failed "Enable Browser Use", the busy notice, a
// remote thread's images and files, and a connector card in Simplified
// Chinese. The theme is the application's light one.
#include "desktop/conversation/conversation_view.h"

#include "base/base64.h"
#include "base/codec/parse.h"
#include "core/links/connectors/pelluro_texts.h"
#include "core/model/i18n/i18n.h"
#include "desktop/conversation/conversation_testing.h"
#include "desktop/panel/agent_panel.h"
#include "desktop/panel/panel_tasks.h"
#include "desktop/style/window_style.h"
#include "desktop/theme/theme_build.h"
#include "eventually.h"
#include "offscreen_app.h"
#include "shots.h"
#include "temp_home.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <fstream>

namespace mirvane::desktop {
namespace {

using namespace testing;

// Web links the cards open, kept here instead of reaching a browser.
class ShotsLinkSink : public QObject {
  Q_OBJECT

 public:
  // Takes over web links for the whole process: QDesktopServices::openUrl calls the slot named
  // "open" instead of starting a browser. The slot is looked up by its name at run time, so
  // renaming it, or dropping Q_OBJECT or the moc include at the end, breaks the capture.
  ShotsLinkSink() {
    QDesktopServices::setUrlHandler("https", this, "open");
    QDesktopServices::setUrlHandler("http", this, "open");
  }
  // The handlers are global while the sink lives for one test, so they are removed with it.
  ~ShotsLinkSink() override {
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("http");
  }
  QStringList opened;

 public Q_SLOTS:
  void open(const QUrl& url) { opened << url.toString(); }
};

// A finished tool call as the transcript stores it. The title names the tool and the output is the
// text the cards are made from.
core::ChatItem tool_with(const std::string& title, const std::string& output) {
  core::ToolItem t;
  t.id = title;
  t.title = title;
  t.status = core::ToolStatus::Done;
  t.output = output;
  return core::ChatItem(std::move(t));
}

// The arguments are pasted into the JSON unescaped, so they must hold no quotes or backslashes.
// The session also ends the connect_url: "s-gh" gives a link ending in "/s-gh", which tells the
// opened links apart.
core::ChatItem connect_item(const std::string& session, const std::string& connector, const std::string& title) {
  return tool_with("connect_connector", R"({"session_id":")" + session + R"(","connector":")" + connector +
                                            R"(","title":")" + title + R"(","connect_url":"https://auth.example/)" +
                                            session + R"("})");
}

// An outcome that comes from the transcript, without any click or wait in the view.
core::ChatItem wait_item(const std::string& reply) { return tool_with("wait_for_connector", reply); }

std::string png_of(int w, int h, QColor colour) {
  QImage picture(w, h, QImage::Format_RGB32);
  // A new QImage has undefined pixels, so it must be filled before it is saved.
  picture.fill(colour);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "PNG");
  return png.toStdString();
}

bool shows_text(const QWidget* root, const QString& text) {
  // The text must match in full. isVisible also asks the ancestors, so a label in a hidden row
  // does not count, and nothing counts before the view is shown.
  for (const QLabel* l : root->findChildren<QLabel*>())
    if (l->text() == text && l->isVisible()) return true;
  return false;
}

// The card whose objectName is `name` followed by a number, in their order.
std::vector<QWidget*> cards_named(const QWidget* root, const QString& name) {
  std::vector<std::pair<int, QWidget*>> found;
  const QRegularExpression re("^" + name + "-(\\d+)$");
  // Sorting uses the number, not the name, so card 10 comes after card 9. The anchors in the
  // pattern keep out names that merely contain `name`, such as those with a further word before
  // the number.
  for (QWidget* w : root->findChildren<QWidget*>(re)) found.emplace_back(re.match(w->objectName()).captured(1).toInt(), w);
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<QWidget*> out;
  for (auto& [n, w] : found) out.push_back(w);
  return out;
}

// Every wrapped text of the cards has the height its lines need: the list
// measured the rows at the width the cards are drawn with.
bool texts_fit(const std::vector<QWidget*>& cards) {
  // Compares the height a label got with the height its text needs at its present width: a label
  // 18 high whose text wraps to 36 is cut off and fails.
  for (const QWidget* card : cards)
    for (const QLabel* l : card->findChildren<QLabel*>())
      if (l->wordWrap() && l->isVisible() && l->height() < l->heightForWidth(l->width())) return false;
  return true;
}

// Takes what follows the last dash: "chat-connect-card-7" gives 7. The card's own buttons and
// labels carry the same number, so the result also serves `child`.
int number_of(const QWidget* card) { return card->objectName().section('-', -1).toInt(); }

template <class T>
T* child(const QWidget* root, const std::string& name, int n) {
  // Null when there is no such widget, which the tests use to see whether a card is in a given
  // state.
  return root->findChild<T*>(QString::fromStdString(name + "-" + std::to_string(n)));
}

// A shown ConversationView with a fake service, a fake device and captured links. Tests choose how
// background jobs run: by default they queue until run_jobs, so a test can change things between a
// click and its effect; run_waits_inline runs them within the click.
class CardShots : public ::testing::Test {
 protected:
  CardShots() {
    const BuiltTheme theme = build_theme("daylight", false, Typography{});
    view.setPalette(theme_palette(theme));
    view.setFont(theme_font(theme));
    view.setAutoFillBackground(true);
    view.set_kit(&kit);
    // `fail` is read at the time of the call, so a test can set it after the fixture was built.
    view.set_device_rpc([this](const std::optional<std::string>&, std::string_view, const base::codec::Value&)
                            -> base::Result<base::codec::Value> {
      if (fail) return base::Error("the device did not answer");
      return base::codec::Value();
    });
    queue_jobs();
    view.resize(760, 1100);
    view.show();
  }
  // Waits answer "pending" and run at once.
  void run_waits_inline() {
    // With inline jobs the whole wait runs inside the click. It comes to an end because a wait
    // makes at most kConnectWaitCalls calls, here 8 "pending" replies, and the card is left in its
    // waiting state.
    view.set_service([](std::string_view, const base::codec::Value&) -> base::Result<base::codec::Value> {
      return base::codec::parse(R"({"status":"pending"})").value();
    }, [](std::function<void()> job) { job(); });
  }
  // Jobs wait until `run_jobs`.
  void queue_jobs() {
    view.set_service(local_service_transport(), [this](std::function<void()> job) { jobs.push_back(std::move(job)); });
  }
  void run_jobs() {
    while (!jobs.empty()) {
      // The job is moved out and removed before it runs, because it may queue another one. Such
      // followers run in this same loop.
      auto job = std::move(jobs.front());
      jobs.pop_front();
      job();
    }
  }
  void github_logo() {
    const auto icon = core::pelluro::pelluro_icon_path("github");
    // A failed ASSERT leaves only this helper, not the calling test.
    ASSERT_TRUE(icon.has_value());
    std::filesystem::create_directories(icon->parent_path());
    // The stream is a temporary, so the file is written and closed by the end of this statement.
    // Call this before show_thread, so that the first build of the card already finds the logo.
    std::ofstream(*icon) << R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
                            R"(<path fill="currentColor" d="M12 2a10 10 0 1 0 0 20a10 10 0 1 0 0-20zm0 4a3 3 0 1 1 0 6)"
                            R"(a3 3 0 1 1 0-6zm-5 11c1-3 9-3 10 0a8 8 0 0 1-10 0z"/></svg>)";
  }
  // Jobs still queued run here, while the view and the other members they may use are alive.
  ~CardShots() override { run_jobs(); }

  // The order of the members matters: widgets need the application object, so `app` stands before
  // `view`. Destruction runs backwards, so the view goes before the kit, the link sink, the
  // application and the home folder.
  mirvane::testing::TempHome home;
  mirvane::testing::OffscreenApp app;
  ShotsLinkSink links;
  KitContext kit;
  ConversationView view;
  std::deque<std::function<void()>> jobs;
  bool fail = false;
};

// Six connect calls, four of them followed by a wait result: Gmail and Slack connected, Notion
// expired, Linear failed. GitHub and Figma have no result, so their states come from the clicks
// below: waiting and cancelled.
TEST_F(CardShots, ConnectorCardInItsSixStates) {
  github_logo();
  run_waits_inline();
  core::Thread thread;
  thread.id = 21;
  thread.items = {user("Open a pull request, post the summary to Slack and file the follow-ups."),
                  connect_item("s-gh", "github", "GitHub"),
                  connect_item("s-gm", "gmail", "Gmail"),
                  wait_item(R"({"status":"connected","connector":"gmail","connection":{"account":"ada@example.com"}})"),
                  connect_item("s-sl", "slack", "Slack"),
                  wait_item(R"({"status":"connected","connector":"slack"})"),
                  connect_item("s-no", "notion", "Notion"),
                  wait_item(R"({"status":"expired","connector":"notion"})"),
                  connect_item("s-li", "linear", "Linear"),
                  wait_item(R"({"status":"failed","connector":"linear","error_code":"access_denied"})"),
                  connect_item("s-fi", "figma", "Figma"),
                  reply("I need these accounts before I can go on."),
                  turn_end()};
  view.show_thread(thread, ThreadActivity{});
  std::vector<QWidget*> cards = cards_named(&view, "chat-connect-card");
  ASSERT_EQ(cards.size(), 6u);
  // The cards are numbered in a row, so `first + 1` is Gmail and `first + 5` is Figma.
  const int first = number_of(cards[0]);
  child<QPushButton>(&view, "chat-connect-btn", first)->click();      // waits: eight "pending"
  child<QPushButton>(&view, "chat-connect-cancel", first + 5)->click();  // cancelled
  ASSERT_TRUE(mirvane::testing::ui_eventually([&] { return child<QPushButton>(&view, "chat-connect-reopen", first) != nullptr; }));
  // Exactly one link: Connect opened GitHub's page, while Cancel and the cards settled by the
  // transcript opened none.
  EXPECT_EQ(links.opened, QStringList{"https://auth.example/s-gh"});
  // Looked up again because a change of state replaces rows, and the earlier pointers may belong
  // to the old ones.
  cards = cards_named(&view, "chat-connect-card");
  ASSERT_EQ(cards.size(), 6u);

  EXPECT_TRUE(shows_text(cards[0], "Connect GitHub"));
  EXPECT_TRUE(shows_text(cards[0], "Waiting for browser…"));
  EXPECT_NE(child<QPushButton>(&view, "chat-connect-cancel-wait", first), nullptr);
  EXPECT_EQ(child<QLabel>(&view, "chat-connect-done", first + 1)->text(), "Connected (ada@example.com)");
  EXPECT_EQ(child<QLabel>(&view, "chat-connect-done", first + 2)->text(), "Slack connected.");
  EXPECT_TRUE(shows_text(cards[3], "Authorization link expired."));
  EXPECT_EQ(child<QLabel>(&view, "chat-connect-error", first + 4)->text(), "access_denied");
  EXPECT_NE(child<QPushButton>(&view, "chat-connect-retry", first + 4), nullptr);
  EXPECT_TRUE(shows_text(cards[5], "Cancelled"));
  EXPECT_TRUE(cards[5]->findChildren<QPushButton*>().isEmpty());
  // GitHub's logo is in the icon cache; the others show their letter.
  std::vector<QString> logos;
  for (QWidget* card : cards) {
    auto* logo = card->findChild<QLabel*>("connector-logo");
    ASSERT_NE(logo, nullptr);
    // Reduces a logo to one word: "icon" for a real picture, otherwise the letter the label shows.
    logos.push_back(logo->property("logo").toString() == "icon" ? "icon" : logo->text());
  }
  EXPECT_EQ(logos, (std::vector<QString>{"icon", "G", "S", "N", "L", "F"}));
  // The rows get their final heights only once the layout has settled, so the picture waits for
  // that.
  EXPECT_TRUE(mirvane::testing::ui_eventually([&] { return texts_fit(cards_named(&view, "chat-connect-card")); }));
  mirvane::testing::save_shot(&view, "conversation-connector-card-states");
}

// Adds a thread whose two tool results each call for a card: a click refused for a missing
// permission, and a browser call that found the extension connected but Browser Use disabled.
class AutomationShots : public CardShots {
 protected:
  AutomationShots() {
    thread.id = 22;
    thread.machine = "studio-mac";
    thread.items = {user("Check the order page in the browser and click through the checkout."),
                    tool_with("computer_click", "error: permission_missing: accessibility"),
                    tool_with("browser_navigate", R"({"extension_connected":true,"enabled":false})"),
                    reply("I can't control this Mac or its browser yet."), turn_end()};
  }
  core::Thread thread;
};

TEST_F(AutomationShots, PermissionsAndBrowserUseCards) {
  view.show_thread(thread, ThreadActivity{});
  std::vector<QWidget*> cards = cards_named(&view, "chat-auto-card");
  ASSERT_EQ(cards.size(), 2u);
  // The cards follow the transcript: the permission result comes first, the browser result second.
  const int perm = number_of(cards[0]), browser = number_of(cards[1]);
  EXPECT_TRUE(shows_text(cards[0], "macOS Permissions Required"));
  EXPECT_EQ(child<QPushButton>(&view, "chat-auto-settings", perm)->text(), "Open Automation Settings");
  EXPECT_EQ(child<QPushButton>(&view, "chat-auto-perm-continue", perm)->text(), "Continue");
  EXPECT_TRUE(shows_text(cards[1], "Browser Use is Off"));
  EXPECT_EQ(child<QPushButton>(&view, "chat-auto-enable-browser", browser)->text(), "Enable Browser Use");
  EXPECT_NE(child<QPushButton>(&view, "chat-auto-browser-settings", browser), nullptr);
  EXPECT_TRUE(mirvane::testing::ui_eventually([&] { return texts_fit(cards_named(&view, "chat-auto-card")); }));
  mirvane::testing::save_shot(&view, "conversation-automation-cards");
}

TEST_F(AutomationShots, AFailedEnableSaysWhy) {
  fail = true;
  view.show_thread(thread, ThreadActivity{});
  const int browser = number_of(cards_named(&view, "chat-auto-card")[1]);
  // The click only queues the job. The device is asked in run_jobs, and its error then reaches the
  // card, hence the polling below.
  child<QPushButton>(&view, "chat-auto-enable-browser", browser)->click();
  run_jobs();
  ASSERT_TRUE(mirvane::testing::ui_eventually([&] { return child<QLabel>(&view, "chat-auto-enable-error", browser) != nullptr; }));
  EXPECT_EQ(child<QLabel>(&view, "chat-auto-enable-error", browser)->text(),
            "Could not turn on Browser Use: the device did not answer");
  // The button must be usable again after a failure, or the user could not try once more.
  EXPECT_TRUE(child<QPushButton>(&view, "chat-auto-enable-browser", browser)->isEnabled());
  mirvane::testing::save_shot(&view, "conversation-enable-browser-error");
}

// Browser Use came on while the thread started again: its "Please
// continue." is refused, and the card says so.
TEST_F(AutomationShots, TheBusyNoticeWhenTheThreadRunsAgain) {
  QSignalSpy sent(&view, &ConversationView::reply_to_thread);
  view.show_thread(thread, ThreadActivity{});
  const int browser = number_of(cards_named(&view, "chat-auto-card")[1]);
  // The order is the point of this test: the click queues the job while the thread is idle,
  // show_thread then marks the thread as running, and only afterwards does run_jobs let the
  // enabling succeed.
  child<QPushButton>(&view, "chat-auto-enable-browser", browser)->click();
  ThreadActivity running;
  running.running = true;
  running.note = "Working";
  view.show_thread(thread, running);
  run_jobs();
  const QString busy = "The agent is still working; send this again when it has finished.";
  ASSERT_TRUE(mirvane::testing::ui_eventually([&] { return shows_text(&view, busy); }));
  // A refused message must not be sent at all, so the spy has counted no signal.
  EXPECT_EQ(sent.count(), 0);
  // The notice belongs to the card that was clicked, the second one, and not just anywhere in the
  // view.
  EXPECT_TRUE(shows_text(cards_named(&view, "chat-auto-card")[1], busy));
  mirvane::testing::save_shot(&view, "conversation-busy-notice");
}

TEST_F(CardShots, ARemoteThreadsImagesAndFiles) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  // Different sizes and colours, so the two images can be told apart in the picture.
  const std::string chart = png_of(320, 180, QColor(0x25, 0x63, 0xeb)), photo = png_of(240, 180, QColor(0x16, 0xa3, 0x4a));
  DeviceFileCalls calls;
  // Says of any path that it exists with 2048 bytes, so no file has to be there.
  calls.service = [](const std::string&, const std::string&, base::codec::Value) -> base::Result<base::codec::Value> {
    base::codec::Value stat = base::codec::Value::object();
    stat.set("exists", true);
    stat.set("size", uint64_t{2048});
    return stat;
  };
  calls.call = [&](const std::string&, const std::string&, base::codec::Value params) -> base::Result<base::codec::Value> {
    base::codec::Value reply = base::codec::Value::object();
    // A path ending in "chart.png" gets the blue chart and any other path the green photo. The
    // lambda holds both by reference, so they must outlive the panel's use of it.
    const bool is_chart = params.find("path")->as_string().ends_with("chart.png");
    reply.set("content_base64", base::codec::Value(base::base64_encode(is_chart ? chart : photo)));
    return reply;
  };
  AgentPanel panel([]() -> const MirrorState* { return nullptr; });
  // Brings results to the UI thread: invokeMethod on the application object queues the call when
  // it comes from another thread and runs it directly when already there.
  const Post post = [](std::function<void()> f) { QMetaObject::invokeMethod(qApp, std::move(f)); };
  panel.set_jobs(panel_device_jobs(post, {}, calls, temp.path().toStdString()));
  view.set_lookups(transcript_lookups(panel));
  // Closes the circle: a fetched file changes the panel, the view is told that its lookups
  // changed, and it can then draw the picture.
  panel.changed.connect([this] { view.lookups_changed(); });

  core::Thread thread;
  thread.id = 23;
  thread.machine = "build-box";
  // The folder carries the thread's id, 23, and must change along with it.
  const std::string files = "/home/ada/.mirvane/threads/23/files/";
  thread.items = {user("Plot last week's sales and write it up."), image_tool({"/srv/out/photo.png"}),
                  reply("Done: ![chart](" + files + "chart.png), [the report](" + files + "report.pdf) and [the data](" +
                        files + "sales.csv)."),
                  turn_end()};
  view.show_thread(thread, ThreadActivity{});
  auto pictures = [&] {
    int n = 0;
    // A picture label exists before its image has arrived, so only labels with a pixmap are
    // counted. The test expects two: the tool's photo and the chart in the reply.
    for (QLabel* l : view.findChildren<QLabel*>(QRegularExpression("^(gallery-image|turn-generated-image)-\\d+$")))
      n += !l->pixmap().isNull();
    return n;
  };
  ASSERT_TRUE(mirvane::testing::ui_eventually([&] { return pictures() == 2; }));
  QStringList names;
  for (QLabel* l : view.findChildren<QLabel*>(QRegularExpression("^turn-file-card-name-\\d+$"))) names << l->text();
  // findChildren follows the widget tree, not the order of the cards, so the names are sorted
  // before they are compared.
  names.sort();
  EXPECT_EQ(names, (QStringList{"report.pdf", "sales.csv"}));
  mirvane::testing::save_shot(&view, "conversation-remote-images-and-files");
  // The lookups were made from `panel`, a local that is destroyed before the fixture's view, so
  // the view must let go of them first.
  view.set_lookups({});
}

TEST_F(CardShots, AConnectorCardInSimplifiedChinese) {
  // The language is global. Setting it back in a destructor also covers an ASSERT that leaves the
  // test early; otherwise later tests would find Chinese texts where they expect English. It must
  // be created before show_thread builds the texts.
  struct Chinese {
    Chinese() { core::i18n_set_language(core::kLangSimplifiedChinese); }
    ~Chinese() { core::i18n_set_language(core::kLangEnglish); }
  } chinese;
  github_logo();
  run_waits_inline();
  core::Thread thread;
  thread.id = 24;
  thread.items = {user("给仓库开一个拉取请求。"), connect_item("s-zh", "github", "GitHub"),
                  connect_item("s-zh2", "gmail", "Gmail"),
                  wait_item(R"({"status":"connected","connector":"gmail","connection":{"account":"ada@example.com"}})"),
                  reply("请先连接账号。"), turn_end()};
  view.show_thread(thread, ThreadActivity{});
  std::vector<QWidget*> cards = cards_named(&view, "chat-connect-card");
  ASSERT_EQ(cards.size(), 2u);
  const int first = number_of(cards[0]);
  child<QPushButton>(&view, "chat-connect-btn", first)->click();
  ASSERT_TRUE(mirvane::testing::ui_eventually([&] { return child<QPushButton>(&view, "chat-connect-reopen", first) != nullptr; }));
  cards = cards_named(&view, "chat-connect-card");
  EXPECT_TRUE(shows_text(cards[0], "连接 GitHub"));
  EXPECT_TRUE(shows_text(cards[0], "智能体需要你的 GitHub 账号才能继续。你的账号只属于你，只会在你的对话中使用。"));
  EXPECT_TRUE(shows_text(cards[0], "正在等待浏览器…"));
  // The translation has full-width brackets of its own around the account, which shows that the
  // whole template is translated and the account filled in afterwards.
  EXPECT_EQ(child<QLabel>(&view, "chat-connect-done", first + 1)->text(), "已连接（ada@example.com）");
  mirvane::testing::save_shot(&view, "conversation-connector-card-zh-CN");
}

}  // namespace
}  // namespace mirvane::desktop

#include "conversation_cards_shots_test.moc"
