// A card page in the main window's side area, in the real web view under a
// real X display, against a real `mirvane serve` with Claude Code on the
// scripted model server: a button the user clicks answers into the card's
// thread, the service holds that text as the thread's next user message and
// the agent's turn answers it; what the page tries on its own as it loads
// (an answer, a copy, links, reading a local file) and a clicked `file:`
// link reach nothing.
#include "agent_serve.h"
#include "base/codec/codec.h"
#include "core/links/live/feed_testing.h"
#include "core/model/ui_cards/ui_card.h"
#include "desktop/service/service_link.h"
#include "desktop/shell/serve_desktop_testing.h"
#include "desktop/surfaces/views/generative_ui_view.h"
#include "desktop/surfaces/views/surface_host_view.h"
#include "xvfb.h"
#include "serve_child.h"
#include "temp_home.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QLabel>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

// Chromium inside Qt WebEngine frees some of its own objects through a base
// type of another size, and keeps font and bus data until exit: the
// sanitizers leave those alone in this test program. Options given in
// ASAN_OPTIONS still apply on top.
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libQt6WebEngineCore.so\nleak:libfontconfig.so\nleak:libdbus-1.so\n";
}

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;

// Records the links the desktop hands to the system, in place of the
// browser and the file manager.
class CardPageLinkRecorder : public QObject {
  Q_OBJECT

 public:
  CardPageLinkRecorder() {
    for (const char* scheme : {"https", "http", "file"}) QDesktopServices::setUrlHandler(scheme, this, "open");
  }
  ~CardPageLinkRecorder() override {
    for (const char* scheme : {"https", "http", "file"}) QDesktopServices::unsetUrlHandler(scheme);
  }
  QStringList opened;

 public Q_SLOTS:
  void open(const QUrl& url) { opened << url.toString(); }
};

// The user messages of the thread's transcript at the service, as `mirvane
// show` prints them ("› text"), in order.
std::vector<std::string> user_messages(const testing::ChildEnv& env, uint64_t id, std::string* shown = nullptr) {
  const testing::ChildRun run = testing::run_mirvane({"show", std::to_string(id)}, env);
  if (shown) *shown = run.out + run.err;
  std::vector<std::string> out;
  std::istringstream lines(run.out);
  const std::string mark = "\u203a ";
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(mark, 0) == 0) out.push_back(line.substr(mark.size()));
  return out;
}

// Three small buttons across the top of the page: answer, a file link, a
// web link. As it loads, the page tries to answer, copy, open links and
// read a local file by itself.
constexpr char kCard[] = R"json({"type":"widget","title":"Pick one","html":
"<style>.b{position:fixed;top:0;width:110px;height:90px}</style><button class='b' style='left:0' onclick='mirvane.submit(\" Option A \")'>A</button><button class='b' style='left:120px' onclick='mirvane.openUrl(\"file:///etc/passwd\")'>file</button><button class='b' style='left:240px' onclick='mirvane.openUrl(\"https://example.test/docs\")'>web</button><script>mirvane.submit('at load');mirvane.copy('copied at load');mirvane.openUrl('https://example.test/at-load');mirvane.openUrl('file:///etc/hostname');window.fetched='pending';fetch('file:///etc/hostname').then(function(r){return r.text();}).then(function(){window.fetched='read';},function(){window.fetched='refused';});window.done=1;</script>"})json";

// The service with Claude Code on the scripted model server, and a real X
// display with a QApplication on it drawing in software. Chromium's sandbox
// cannot run as root, so the test (never the product) may turn it off.
class CardPageOnAService : public testing::AgentServeTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start_agent_serve(R"js({"side_text": "Scripted session", "turns": [
      {"match": "Option A", "steps": [{"text": "Going with option A."}]}]})js"));
    ASSERT_TRUE(x_.ok()) << x_.error();
    ::setenv("DISPLAY", x_.display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("QT_QUICK_BACKEND", "software", 1);
    ::setenv("QT_XCB_GL_INTEGRATION", "none", 1);
    std::string flags = "--disable-gpu";
    if (::geteuid() == 0) flags += " --no-sandbox";
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
    app_ = std::make_unique<QApplication>(argc_, argv_);
    app_->setQuitOnLastWindowClosed(false);
  }
  void TearDown() override {
    app_.reset();
    AgentServeTest::TearDown();
  }

  // The page's value of `expr`, as text.
  static QString eval(QWebEngineView* view, const QString& expr) {
    QString result;
    bool done = false;
    view->page()->runJavaScript(expr, [&](const QVariant& v) {
      result = v.toString();
      done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 60000));
    return result;
  }
  static bool loaded(QWebEngineView* view) {
    return QTest::qWaitFor(
        [&] { return eval(view, "location.href !== 'about:blank' && document.readyState") == "complete"; }, 60000);
  }
  // A click as the user makes it: into the widget that takes the page's
  // input.
  static void click(QWebEngineView* view, QPoint at) {
    QWidget* target = view->focusProxy();
    ASSERT_NE(target, nullptr);
    QTest::mouseClick(target, Qt::LeftButton, {}, at);
  }

  testing::Xvfb x_;
  int argc_ = 1;
  char name_[8] = "mirvane";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

TEST_F(CardPageOnAService, AClickedSubmitIsTheThreadsNextUserMessage) {
  ASSERT_TRUE(attached_to_service());
  const auto env = cli_env();
  constexpr uint64_t kThread = 7301;
  core::Thread thread = core::feed_testing::thread_with(kThread, 1);
  thread.agent = "claude";
  thread.project = work;
  const std::string made = codec::to_json(thread).value();
  auto created = serve_desktop_call(
      "act", codec::parse_value(R"({"Save":{"prefs":{},"workspaces":{},"threads":{},"new_threads":[)" + made + "]}}")
                 .value());
  ASSERT_TRUE(created.ok()) << created.error().full();
  ASSERT_TRUE(user_messages(env, kThread).empty());

  auto card = core::decode_ui_card(kCard);
  ASSERT_TRUE(card.ok()) << card.error().full();
  CardPageLinkRecorder links;
  QGuiApplication::clipboard()->setText("before");
  {
    ServeDesktop d;
    MainWindow* window = d.shown_window(QSize(1400, 860));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 60000));
    ASSERT_TRUE(testing::ui_eventually([&] { return mirror_thread(d.mirror->state, kThread) != nullptr; }));
    Workspace* workspace = window->workspace();
    SurfaceHost& host = workspace->surfaces();

    // The card's page opens in the side area, as its "Open" does.
    host.open_generative_ui(kThread, "Pick one", card.value());
    QtGenerativeUiSurface* surface = nullptr;
    for (const auto& tab : host.tabs())
      if (auto* s = dynamic_cast<QtGenerativeUiSurface*>(tab.view.get())) surface = s;
    ASSERT_NE(surface, nullptr);
    ASSERT_FALSE(surface->error()) << *surface->error();
    ASSERT_TRUE(testing::ui_eventually([&] { return workspace->surface_view()->isVisible(); }));
    auto* page = surface->widget()->findChild<QWebEngineView*>("web-view");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(loaded(page));
    ASSERT_EQ(eval(page, "String(window.done)"), "1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return eval(page, "window.fetched") != "pending"; }, 60000));
    EXPECT_EQ(eval(page, "window.fetched"), "refused");

    // A clicked file: link, then a clicked web link: only the web link
    // reaches the system, and nothing the page sent as it loaded did
    // (the bridge keeps the page's order, so it would have come first).
    click(page, QPoint(175, 45));
    click(page, QPoint(295, 45));
    ASSERT_TRUE(testing::ui_eventually([&] { return !links.opened.empty(); }));
    EXPECT_EQ(links.opened, QStringList{"https://example.test/docs"});
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");

    // The clicked answer is the thread's next user message at the service,
    // trimmed; the one sent at load never got there.
    click(page, QPoint(55, 45));
    ASSERT_TRUE(testing::ui_eventually([&] { return surface->status() == "Sent to conversation"; }));
    auto* chip = surface->widget()->findChild<QLabel*>("genui-status");
    ASSERT_NE(chip, nullptr);
    EXPECT_TRUE(chip->isVisible());
    std::string shown;
    ASSERT_TRUE(testing::ui_eventually([&] { return !user_messages(env, kThread, &shown).empty(); },
                                       std::chrono::seconds(180)))
        << shown << serve->err();
    EXPECT_EQ(user_messages(env, kThread), std::vector<std::string>{"Option A"}) << shown;
    // The agent's turn answers it.
    ASSERT_TRUE(testing::ui_eventually([&] {
      user_messages(env, kThread, &shown);
      return shown.find("Going with option A.") != std::string::npos;
    }, std::chrono::seconds(180))) << shown << serve->err();
  }
  EXPECT_TRUE(core::service_stop_running().ok());
}

}  // namespace
}  // namespace mirvane::desktop

#include "card_page_serve_agents_test.moc"
