/*
 * Runs a real embedded view on an X display and checks which posted texts reach the message
 * handler and what a page may read, open or navigate to. A test writes its page into a temporary
 * directory, loads it through `open`, then evaluates script in it and waits with the event loop
 * running until the expected state shows. The handler appends to `texts_`, which holds only what
 * got through, so a refused post shows as an absence.
 */
#include "desktop/webview/web_view.h"

#include "desktop/webview/web_view_testing.h"

#include <memory>
#include <vector>

namespace mirvane::desktop {
namespace {

class WebViewTest : public WebViewFixture {
 protected:
  // The fixture's `TearDown` calls this before it resets the window. The view sits under
  // `window_`, so a window destroyed first would delete it while `view_` still owned it.
  void drop_views() override { view_.reset(); }

  // Opens `page` and waits until it has loaded.
  void open(const fs::path& page) {
    auto made = WebView::create(window_.get(), "file://" + page.string(),
                                [this](const std::string& t) { texts_.push_back(t); });
    ASSERT_TRUE(made.ok()) << made.error().full();
    view_ = std::move(made).value();
    view_->resize(640, 480);
    view_->show();
    ASSERT_NE(engine(), nullptr);
    ASSERT_TRUE(loaded(engine()));
    ASSERT_TRUE(exposed(window_.get()));
  }
  QWebEngineView* engine() const { return view_->findChild<QWebEngineView*>("web-view"); }
  QString eval(const QString& expr) { return WebViewFixture::eval(engine(), expr); }
  void click(QPoint at) { WebViewFixture::click(engine(), at); }

  std::unique_ptr<WebView> view_;
  std::vector<std::string> texts_;
};

// A page whose button posts on click and which also posts on its own at
// load and from a timer.
constexpr char kPostingPage[] = R"html(<!doctype html><html><body style="margin:0">
<button id="go" style="position:fixed;left:0;top:0;width:300px;height:200px"
 onclick="window.ipc.postMessage('clicked')">Go</button>
<script>
window.ipc.postMessage('at load');
setTimeout(function(){ window.ipc.postMessage('from a timer'); document.title = 'timer ran'; }, 50);
</script></body></html>)html";

TEST_F(WebViewTest, OnlyTextsPostedRightAfterAClickArrive) {
  open(write("page.html", kPostingPage));
  // The title is set after the timer's post, so once it reads "timer ran" both unprompted posts
  // have been made, and made before the click.
  ASSERT_TRUE(QTest::qWaitFor([&] { return eval("document.title") == "timer ran"; }, 60000));
  // The channel is not in the page's world.
  EXPECT_EQ(eval("typeof qt === 'undefined' ? 'none' : typeof qt.webChannelTransport"), "none");
  click(QPoint(100, 100));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !texts_.empty(); }, 60000));
  // Waiting stops at the first text. The pause lets a late second one arrive, which the exact
  // comparison below would then catch.
  QTest::qWait(300);
  EXPECT_EQ(texts_, std::vector<std::string>{"clicked"});
}

TEST_F(WebViewTest, APageReadsNoOtherLocalFileAndStaysPut) {
  const fs::path secret = write("secret.txt", "top secret");
  const fs::path other = write("other.html", "<!doctype html><title>other</title>");
  std::string page = R"js(<!doctype html><html><body><script>
var out = [];
fetch('SECRET').then(function(r){ return r.text(); })
  .then(function(t){ out.push('fetch read ' + t); }, function(){ out.push('fetch refused'); });
var x = new XMLHttpRequest();
try { x.open('GET', 'SECRET', false); x.send(); out.push('xhr read ' + x.responseText); }
catch (e) { out.push('xhr refused'); }
out.push(window.open('https://example.invalid/') === null ? 'no window' : 'window opened');
</script></body></html>)js";
  // Puts the file's address in both places, the fetch and the XMLHttpRequest. The search restarts
  // at the beginning each time, so the address itself must not contain the capitalised word; the
  // file name is lower case.
  for (auto at = page.find("SECRET"); at != std::string::npos; at = page.find("SECRET"))
    page.replace(at, 6, "file://" + secret.string());
  const fs::path me = write("page.html", page);
  open(me);
  // Each of the three attempts adds one entry whether it succeeds or is refused. The fetch answers
  // asynchronously, so the entries are counted first and sorted before the comparison.
  ASSERT_TRUE(QTest::qWaitFor([&] { return eval("out.length").toInt() == 3; }, 60000));
  const QString out = eval("out.sort().join('|')");
  EXPECT_EQ(out, "fetch refused|no window|xhr refused");

  // Leaving for another page, even a local one beside it, is refused.
  eval("location.href = 'file://" + QString::fromStdString(other.string()) + "'; 'ok'");
  // A refused navigation gives nothing to wait for, so a fixed pause leaves time for a wrong one
  // to happen.
  QTest::qWait(500);
  EXPECT_EQ(eval("location.pathname"), QString::fromStdString(me.string()));
  EXPECT_EQ(engine()->url().toLocalFile(), QString::fromStdString(me.string()));

  // The view itself may be pointed elsewhere.
  ASSERT_TRUE(view_->load("file://" + other.string()).ok());
  ASSERT_TRUE(QTest::qWaitFor([&] { return eval("document.title") == "other"; }, 60000));
  EXPECT_FALSE(view_->load("javascript:alert(1)").ok());
}

}  // namespace
}  // namespace mirvane::desktop
