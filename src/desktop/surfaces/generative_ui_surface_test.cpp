/*
 * Drives the surface, the page naming and the message decoder through fakes, so no web view, clock
 * or browser is needed. The fakes record each call in lists and hold back timers and deferred
 * steps, which lets a test look at the state between a message arriving and its effect. Page files
 * are really written, into a temporary folder, and read back. Texts reach the surface either
 * through the callback given to the web view, which defers decoding, or directly through
 * take_message().
 */
#include "desktop/surfaces/generative_ui_surface.h"

#include "base/files.h"
#include "desktop/surfaces/generative_ui_page.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <deque>
#include <vector>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;

// Writes into lists owned by the harness instead of its own, so the records outlast the view,
// which the surface owns and may destroy. The pointed-to lists must outlive the view.
struct FakeView : PageView {
  std::vector<std::string>* loads;
  std::vector<bool>* shows;
  FakeView(std::vector<std::string>* l, std::vector<bool>* s) : loads(l), shows(s) {}
  void load(const std::string& url) override { loads->push_back(url); }
  void set_visible(bool visible) override { shows->push_back(visible); }
};

// Builds the kind of card the surface can turn into a page. The card body is the given HTML, so
// tests can look for it inside the larger page that the surface produces.
core::UiCard widget_card(std::string html) {
  core::WidgetCardData w;
  w.title = "Pick";
  w.html = std::move(html);
  core::UiCard card;
  card.value = std::move(w);
  return card;
}

// A surface over fakes: timers and deferred steps wait in queues until the
// test runs them.
class Harness {
 public:
  explicit Harness(fs::path cache) : cache_(std::move(cache)) {}

  // The callbacks capture the harness itself, not copies of its fields. A test can therefore flip
  // `dark` or `fail_create` after the surface exists and the next call sees it, but the harness
  // must outlive the surfaces it makes and must not move.
  GenerativeUiDeps deps() {
    GenerativeUiDeps d;
    d.dark = [this] { return dark; };
    d.create_view = [this](const std::string& url, PageMessages messages)
        -> base::Result<std::unique_ptr<PageView>> {
      // Recorded before the failure check, so `created` counts attempts, including those that end
      // in an error. Later pages shown in the same view land in `loads` instead.
      created.push_back(url);
      post = std::move(messages);
      if (fail_create) return base::Error("no display");
      return std::unique_ptr<PageView>(std::make_unique<FakeView>(&loads, &shows));
    };
    d.copy_text = [this](const std::string& t) { clipboard.push_back(t); };
    d.open_external = [this](const std::string& u) { opened.push_back(u); };
    d.after = [this](std::chrono::milliseconds delay, std::function<void()> step) {
      timers.push_back({delay, std::move(step)});
    };
    d.defer = [this](std::function<void()> step) { deferred.push_back(std::move(step)); };
    d.cache_dir = cache_;
    return d;
  }

  std::unique_ptr<GenerativeUiSurface> make(std::uint64_t target, core::UiCard card) {
    return std::make_unique<GenerativeUiSurface>(
        target, "Title", std::move(card), [this](const SurfaceRequest& r) { requests.push_back(r); }, deps());
  }

  // Each step leaves the queue before it runs, and the loop looks at the queue again afterwards. A
  // step that defers another one, as a submit does, is thus followed through to the end.
  void run_deferred() {
    while (!deferred.empty()) {
      auto step = std::move(deferred.front());
      deferred.pop_front();
      step();
    }
  }
  // Runs just the oldest step and leaves whatever it queues waiting, so a test can check the state
  // between two deferrals. The queue must not be empty.
  void run_one_deferred() {
    auto step = std::move(deferred.front());
    deferred.pop_front();
    step();
  }
  // Moves the step out but keeps its entry in the list, so later timers keep their index. Each
  // index is meant to be fired once; the delay beside it stays readable.
  void fire_timer(std::size_t i) {
    auto step = std::move(timers.at(i).second);
    step();
  }
  std::vector<SendToThreadRequest> sent() const {
    std::vector<SendToThreadRequest> out;
    for (const auto& r : requests)
      if (const auto* s = std::get_if<SendToThreadRequest>(&r)) out.push_back(*s);
    return out;
  }

  bool dark = false;
  bool fail_create = false;
  std::vector<std::string> created, loads, clipboard, opened;
  std::vector<bool> shows;
  PageMessages post;
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
  std::deque<std::function<void()>> deferred;
  std::vector<SurfaceRequest> requests;

 private:
  fs::path cache_;
};

// Member order matters: `cache_` is built from `dir_` and `h_` from `cache_`. Surfaces are locals
// of the tests, so they are gone before the harness they call into. The fixture only composes the
// cache path and does not create it.
class GenerativeUiSurfaceTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  fs::path cache_ = dir_.path() / "home" / "ui-cache";
  Harness h_{cache_};
};

// The expected names are spelled out so that a change to the hash or to the name's format fails
// here, rather than quietly giving the same page a new file.
TEST(GenerativeUiPage, NameIsSipHashOfHtmlAndFramingByte) {
  // Reference values: SipHash-1-3 with zero keys over the text and 0xFF,
  // as an independent implementation computes them.
  EXPECT_EQ(generative_ui_page_name(""), "gui-30406ea523c53def.html");
  EXPECT_EQ(generative_ui_page_name("<p>a</p>"), "gui-01a273e80d9412bb.html");
  EXPECT_NE(generative_ui_page_name("<p>a</p>"), generative_ui_page_name("<p>b</p>"));
}

// Bytes with a meaning in URLs must be escaped: a raw "#" or "?" would cut the path short, and a
// raw "%" would start an escape. Escaping works per byte, so the two UTF-8 bytes of one accented
// letter become two escapes. A path that is not absolute has no file URL and gives none.
TEST(GenerativeUiPage, FileUrls) {
  EXPECT_EQ(file_url_of("/home/u/ui-cache/gui-0a.html"), "file:///home/u/ui-cache/gui-0a.html");
  EXPECT_EQ(file_url_of("/tmp/a b/#x%?.html"), "file:///tmp/a%20b/%23x%25%3F.html");
  EXPECT_EQ(file_url_of("/t/\xc3\xa9"), "file:///t/%C3%A9");
  EXPECT_EQ(file_url_of("relative/page.html"), std::nullopt);
  EXPECT_EQ(file_url_of(""), std::nullopt);
}

// Key order and whitespace around the object are free, and the rest is strict: extra, repeated or
// missing keys, non-string values, other spellings of a type and trailing text all drop the
// message. The spaces inside the accepted URL survive, because trimming is the surface's task and
// not the decoder's.
TEST(GenerativeUiPage, DecodesOnlyTheThreeExactForms) {
  struct Case {
    const char* text;
    int kind;  // -1 dropped, 0 submit, 1 copy, 2 open_url
    const char* value;
  };
  const Case cases[] = {
      {R"({"type":"submit","payload":"yes"})", 0, "yes"},
      {R"({"payload":"yes","type":"submit"})", 0, "yes"},
      {R"({"type":"copy","text":""})", 1, ""},
      {" {\"type\":\"open_url\",\"url\":\" https://a.test \"} \n\t", 2, " https://a.test "},
      {R"({"type":"submit","payload":"yes"} x)", -1, ""},
      {R"({"type":"submit","payload":"yes"}{})", -1, ""},
      {R"({"type":"submit","payload":{"a":1}})", -1, ""},
      {R"({"type":"submit","payload":7})", -1, ""},
      {R"({"type":"copy","payload":"x"})", -1, ""},
      {R"({"type":"submit","payload":"a","extra":"b"})", -1, ""},
      {R"({"type":"submit","type":"copy","text":"a"})", -1, ""},
      {R"({"type":"Submit","payload":"a"})", -1, ""},
      {R"({"type":"openUrl","url":"https://a.test"})", -1, ""},
      {R"(["submit","yes"])", -1, ""},
      {R"({"type":"submit"})", -1, ""},
      {"\"submit\"", -1, ""},
      {"", -1, ""},
      {"{", -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto m = decode_page_message(c.text);
    if (c.kind < 0) {
      EXPECT_FALSE(m.has_value());
      continue;
    }
    ASSERT_TRUE(m.has_value());
    // `kind` is compared with the variant's index, so the numbers in the table depend on the order
    // of the alternatives in core::BridgeMessage. Reordering them means renumbering the cases.
    ASSERT_EQ(static_cast<int>(m->value.index()), c.kind);
    std::string value;
    // At most one of these three matches, since the variant holds one alternative, so `value` ends
    // up with the text of the form that was decoded.
    if (const auto* s = std::get_if<core::BridgeSubmit>(&m->value)) value = s->payload;
    if (const auto* s = std::get_if<core::BridgeCopy>(&m->value)) value = s->text;
    if (const auto* s = std::get_if<core::BridgeOpenUrl>(&m->value)) value = s->url;
    EXPECT_EQ(value, c.value);
  }
}

// The first page reaches the web view through its creation URL, so one creation and no separate
// load is expected. The file name must follow from the very HTML that was written, and the cache
// folder must be open to its owner only.
TEST_F(GenerativeUiSurfaceTest, WritesThePageAndLoadsItsFile) {
  auto s = h_.make(7, widget_card("<button>Go</button>"));
  ASSERT_FALSE(s->error()) << *s->error();
  ASSERT_TRUE(s->page_path());
  EXPECT_EQ(s->page_path()->parent_path(), cache_);
  EXPECT_EQ(s->page_path()->filename().string(), generative_ui_page_name(s->html()));
  EXPECT_EQ(base::read_file(*s->page_path()).value(), s->html());
  EXPECT_NE(s->html().find("<button>Go</button>"), std::string::npos);
  ASSERT_EQ(h_.created.size(), 1u);
  EXPECT_EQ(h_.created[0], *file_url_of(*s->page_path()));
  EXPECT_EQ(h_.shows, std::vector<bool>{true});
  struct stat st {};
  ASSERT_EQ(::stat(cache_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// The file name comes from the HTML, so each theme has its own file and switching back returns to
// the earlier path. The load count runs 1 for the reload, then 2, 3 and 4 for dark, light and
// dark, all in the one view created at the start.
TEST_F(GenerativeUiSurfaceTest, SameThemeSameFileAndLightDarkAlternate) {
  auto s = h_.make(7, widget_card("<p>x</p>"));
  const fs::path light = *s->page_path();
  s->reload();
  EXPECT_EQ(*s->page_path(), light);
  EXPECT_EQ(h_.created.size(), 1u);
  EXPECT_EQ(h_.loads.size(), 1u);  // reloading the same URL loads it again

  s->before_render();  // same theme: nothing to do
  EXPECT_EQ(h_.loads.size(), 1u);
  h_.dark = true;
  s->before_render();
  EXPECT_TRUE(s->dark());
  const fs::path dark = *s->page_path();
  EXPECT_NE(dark, light);
  h_.dark = false;
  s->before_render();
  EXPECT_EQ(*s->page_path(), light);
  h_.dark = true;
  s->before_render();
  EXPECT_EQ(*s->page_path(), dark);
  EXPECT_EQ(h_.loads.size(), 4u);
  EXPECT_EQ(h_.created.size(), 1u);
  EXPECT_TRUE(fs::exists(light) && fs::exists(dark));
}

// Covers a card that cannot become a page, a cache folder that cannot be made, and a web view that
// cannot be created. In the first case no web view is even attempted.
TEST_F(GenerativeUiSurfaceTest, FailuresShowTheirTexts) {
  {
    core::UiCard table;
    table.value = core::TableCardData{};
    auto s = h_.make(7, table);
    EXPECT_EQ(s->error(), "Failed to build Generative UI HTML");
    EXPECT_TRUE(h_.created.empty());
  }
  {
    // The cache folder's place is taken by a file.
    ASSERT_TRUE(base::create_private_dir(dir_.path() / "home").ok());
    ASSERT_TRUE(base::write_file_atomic(cache_, "x").ok());
    auto s = h_.make(7, widget_card("<p>x</p>"));
    EXPECT_EQ(s->error(), "Failed to build Generative UI HTML");
    fs::remove(cache_);
  }
  {
    h_.fail_create = true;
    auto s = h_.make(7, widget_card("<p>x</p>"));
    EXPECT_EQ(s->error(), "Could not create a web view: no display");
    EXPECT_EQ(s->web_view(), nullptr);
    // A later build that works clears it.
    h_.fail_create = false;
    // With no web view kept from the failed attempt, the reload goes through creation again
    // instead of loading into an existing view.
    s->reload();
    EXPECT_FALSE(s->error());
    EXPECT_NE(s->web_view(), nullptr);
  }
}

// Creation already sent `true`, so the repeated activation and the draw add nothing. Of the two
// deactivations only the first is sent, which leaves true, false, true.
TEST_F(GenerativeUiSurfaceTest, VisibilityFollowsActiveAndSendsOnlyChanges) {
  auto s = h_.make(7, widget_card("<p>x</p>"));
  s->set_active(true);
  s->before_render();
  s->set_active(false);
  s->set_active(false);
  s->set_active(true);
  EXPECT_EQ(h_.shows, (std::vector<bool>{true, false, true}));
}

// Two deferrals lie between the post and the request: the first decodes the text and sets the
// status, the second sends the trimmed answer. The two repaints are the status appearing and the
// timer clearing it.
TEST_F(GenerativeUiSurfaceTest, SubmitGoesToTheThreadAfterTheUpdate) {
  auto s = h_.make(42, widget_card("<p>x</p>"));
  int repaints = 0;
  s->changed.connect([&] { ++repaints; });
  h_.post(R"({"type":"submit","payload":"  Option B \n"})");
  EXPECT_TRUE(h_.requests.empty());
  ASSERT_EQ(h_.deferred.size(), 1u);
  h_.run_one_deferred();  // decoding happens on the UI thread after the update
  EXPECT_TRUE(h_.requests.empty());
  EXPECT_EQ(s->status(), "Sent to conversation");
  ASSERT_EQ(h_.deferred.size(), 1u);
  h_.run_one_deferred();
  ASSERT_EQ(h_.sent().size(), 1u);
  EXPECT_EQ(h_.sent()[0].text, "Option B");
  EXPECT_EQ(h_.sent()[0].thread, 42u);
  ASSERT_EQ(h_.timers.size(), 1u);
  EXPECT_EQ(h_.timers[0].first, kPageSentFor);
  h_.fire_timer(0);
  EXPECT_FALSE(s->status());
  EXPECT_EQ(repaints, 2);
}

// An ignored message must leave no trace: no request, opened page, timer or status. The blank
// surface drops a valid answer because its reply target is 0; the other drops an answer of nothing
// but whitespace, a malformed text, and URLs whose start is not exactly a lower-case web scheme.
TEST_F(GenerativeUiSurfaceTest, IgnoredMessagesChangeNothing) {
  auto blank = std::make_unique<GenerativeUiSurface>(
      0, GenerativeUiSurface::blank_title(), GenerativeUiSurface::blank_card(),
      [this](const SurfaceRequest& r) { h_.requests.push_back(r); }, h_.deps());
  EXPECT_EQ(blank->title(), "Interactive GUI");
  EXPECT_NE(blank->html().find("<p>Ready.</p>"), std::string::npos);
  blank->take_message(R"({"type":"submit","payload":"yes"})");
  auto s = h_.make(42, widget_card("<p>x</p>"));
  // The script URL contains a parenthesis followed by a quote, which would end a plain raw string
  // early, hence the `j` delimiter on that one.
  for (const char* text : {R"({"type":"submit","payload":"   \n"})", R"({"type":"submit","payload":"x"} y)",
                           R"({"type":"open_url","url":"HTTPS://a.test"})",
                           R"({"type":"open_url","url":"file:///etc/passwd"})",
                           R"j({"type":"open_url","url":"javascript:alert(1)"})j",
                           R"({"type":"open_url","url":"https:/a.test"})"})
    s->take_message(text);
  h_.run_deferred();
  EXPECT_TRUE(h_.requests.empty());
  EXPECT_TRUE(h_.opened.empty());
  EXPECT_TRUE(h_.timers.empty());
  EXPECT_FALSE(s->status());
  EXPECT_FALSE(blank->status());
}

// Whitespace is trimmed before the scheme is checked, so a padded address still opens and the
// browser gets it without the padding. Opening sets no status.
TEST_F(GenerativeUiSurfaceTest, OpenUrlTrimsAndTakesLowerCaseWebSchemes) {
  auto s = h_.make(42, widget_card("<p>x</p>"));
  s->take_message(R"({"type":"open_url","url":"  https://example.test/a?b=1 \t"})");
  s->take_message(R"({"type":"open_url","url":"http://example.test"})");
  EXPECT_EQ(h_.opened, (std::vector<std::string>{"https://example.test/a?b=1", "http://example.test"}));
  EXPECT_FALSE(s->status());
}

// Timers are numbered in order of the calls: 0 for the copy, 1 for the submit, 2 and 3 for the two
// presses of the header button. An empty text is still copied and confirmed.
TEST_F(GenerativeUiSurfaceTest, CopyAndCopyHtmlConfirmForAWhile) {
  auto s = h_.make(42, widget_card("<p>x</p>"));
  s->take_message(R"({"type":"copy","text":""})");
  EXPECT_EQ(h_.clipboard, std::vector<std::string>{""});
  EXPECT_EQ(s->status(), "Copied");
  // A later confirmation is cleared by the earlier timer all the same.
  s->take_message(R"({"type":"submit","payload":"go"})");
  EXPECT_EQ(s->status(), "Sent to conversation");
  ASSERT_EQ(h_.timers.size(), 2u);
  EXPECT_EQ(h_.timers[0].first, kPageCopiedFor);
  h_.fire_timer(0);
  EXPECT_FALSE(s->status());

  s->copy_html();
  s->copy_html();
  EXPECT_EQ(h_.clipboard.back(), s->html());
  EXPECT_TRUE(s->html_copied());
  h_.fire_timer(2);  // the first press's timer ends the label
  EXPECT_FALSE(s->html_copied());
}

// Leaves one timer and one undecoded message pending, then destroys the surface. Both steps still
// run, and must notice that the surface is gone instead of using it.
TEST_F(GenerativeUiSurfaceTest, NothingRunsOnASurfaceThatIsGone) {
  auto s = h_.make(42, widget_card("<p>x</p>"));
  s->take_message(R"({"type":"copy","text":"a"})");
  h_.post(R"({"type":"submit","payload":"late"})");
  s.reset();
  h_.run_deferred();
  h_.fire_timer(0);
  EXPECT_TRUE(h_.requests.empty());
}

}  // namespace
}  // namespace mirvane::desktop
