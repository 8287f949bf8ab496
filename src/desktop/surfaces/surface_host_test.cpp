/*
 * These tests drive SurfaceHost and the menu builders without Qt, through a factory whose views
 * only write down what they are told. A Fixture owns the host, the Recorder the views write to,
 * the events the host sent and the repository lookups it asked for. Lookups are parked, not
 * answered, so a test decides when, in what order and with what result they land. The usual path
 * is to call a public host method, then check the host's state and the record of a view by its id.
 * Ids belong to views and not to positions, so a test must read the id before it closes the tab.
 */
#include "desktop/surfaces/surface_host.h"

#include "desktop/surfaces/surface_menus.h"

#include "base/codec/parse.h"

#include <gtest/gtest.h>

#include <map>

namespace mirvane::desktop {
namespace {

// A view that records what the host tells it.
struct Recorder {
  // Reading an id with no entry through [] inserts false, so a false result means "told to go
  // inactive" or "told nothing". A true result can come only from a set_active(true) call.
  std::map<int, bool> active;       // view id -> last set_active
  // Starts at 0 for an id that is read first, so a count of 1 means one refresh call since the
  // view was made.
  std::map<int, int> refreshes;     // view id -> refresh count
  std::map<int, std::string> urls;  // view id -> last open_url
  std::map<int, std::string> shown_paths;
  std::map<int, std::pair<std::uint64_t, std::string>> cards;  // view id -> thread, title
  // The next view id. Ids run from 0 in order of creation within one fixture and are not reused,
  // so a view keeps its id when its tab moves to another index.
  int next = 0;
};

// Stands in for a real view of whatever kind it is given. It keeps a reference to the Recorder, so
// the Recorder must outlive the host that owns the view; what it wrote stays readable after the
// view is destroyed.
class FakeView : public SurfaceView {
 public:
  FakeView(Recorder& rec, std::string kind, std::optional<std::filesystem::path> file = {})
      : rec_(rec), id_(rec.next++), kind_(std::move(kind)), file_(std::move(file)) {}
  void set_active(bool a) override { rec_.active[id_] = a; }
  void refresh() override { ++rec_.refreshes[id_]; }
  void open_url(const std::string& url) override { rec_.urls[id_] = url; }
  // Drops the device and keeps the path as text, so tests compare shown_paths with plain strings.
  void show_path(const std::optional<std::string>&, const std::filesystem::path& p) override {
    rec_.shown_paths[id_] = p.string();
  }
  // True only for a view made with a file, which here means a preview. The device is ignored, so
  // the same path on two devices counts as the same file for this fake.
  bool shows_file(const std::optional<std::string>&, const std::filesystem::path& p) const override {
    return file_ && *file_ == p;
  }
  // Tells a preview from the other kinds by result, so a test can see which view the save reached.
  bool save() override { return kind_ == "preview"; }
  int id() const { return id_; }

 private:
  Recorder& rec_;
  int id_;
  std::string kind_;
  std::optional<std::filesystem::path> file_;
};

// One repository lookup the host asked for. Calling done plays the part of the background work
// finishing.
struct PendingLookup {
  std::optional<std::string> device;
  std::filesystem::path folder;
  std::function<void(std::optional<std::filesystem::path>)> done;
};

// The factory functions and the event handler capture this, so a fixture has to stay where it was
// built. The host is declared last and is therefore destroyed first, while the Recorder its views
// refer to still exists.
struct Fixture {
  Recorder rec;
  std::vector<PendingLookup> lookups;
  std::vector<SurfaceHostEvent> events;
  std::unique_ptr<SurfaceHost> host;

  explicit Fixture(bool with_files = true) {
    SurfaceFactory f;
    // Only the functions these tests need are filled in; command_title and open_external stay
    // empty std::functions.
    f.create = [this](std::string_view kind, const SurfaceContext&, HostEvents) {
      return std::make_unique<FakeView>(rec, std::string(kind));
    };
    f.preview = [this](const std::optional<std::string>&, const std::filesystem::path& p, HostEvents) {
      return std::make_unique<FakeView>(rec, "preview", p);
    };
    f.terminal = [this](const std::optional<std::string>&, const std::optional<std::string>&) {
      return std::make_unique<FakeView>(rec, "terminal");
    };
    // The record is written under the new view's id, taken before the view is handed to the host.
    // The card's content is not kept, only its thread and title.
    f.generative_ui = [this](std::uint64_t thread, const std::string& title, const core::UiCard&, HostEvents) {
      auto view = std::make_unique<FakeView>(rec, "generative_ui");
      rec.cards[view->id()] = {thread, title};
      return view;
    };
    f.device_name = [](const std::string& d) { return "Box " + d; };
    // Nothing is answered here: the context has no repository until a test calls the stored done.
    f.lookup_repo_root = [this](const std::optional<std::string>& d, const std::filesystem::path& p,
                                auto done) { lookups.push_back({d, p, std::move(done)}); };
    host = std::make_unique<SurfaceHost>(with_files, std::move(f));
    host->events.connect([this](const SurfaceHostEvent& e) { events.push_back(e); });
  }

  // A local project in a repository, the lookup answered.
  void in_repo(bool restricted = false) {
    // Starts from a fresh context, so anything set earlier, such as a device, is replaced as a
    // whole.
    SurfaceContext c;
    c.folder = "/p";
    c.restricted = restricted;
    host->update_context(c);
    // A second call for the same folder may start no lookup, so an empty list is accepted. The
    // newest lookup is moved out before the list is cleared, because clearing would destroy the
    // callback that is about to run; older ones are dropped unanswered.
    if (!lookups.empty()) {
      auto l = std::move(lookups.back());
      lookups.clear();
      l.done(std::filesystem::path("/p"));
    }
  }

  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < host->tabs().size(); ++i) out.push_back(host->tab_title(i));
    return out;
  }
  // Gives "none" in place of an id when no tab is active, so a test can compare without checking
  // first.
  std::string active_kind() const {
    auto a = host->active();
    return a ? std::string(host->tabs()[*a].kind->info.id) : "none";
  }
  // The cast holds because the views in these tests come from the fixture's factory, which makes
  // only FakeViews. The index is not checked and must be below the tab count.
  int view_id(std::size_t i) const {
    return static_cast<const FakeView&>(*host->tabs()[i].view).id();
  }
};

TEST(SurfaceHost, NewHostIsEmptyAndHidden) {
  Fixture f;
  EXPECT_TRUE(f.host->tabs().empty());
  EXPECT_FALSE(f.host->active());
  EXPECT_FALSE(f.host->visible());
  EXPECT_FALSE(f.host->home_shown());
  EXPECT_EQ(f.host->overlay_generation(), 0u);
  EXPECT_EQ(f.host->kinds().size(), 7u);
  Fixture editor(false);
  EXPECT_EQ(editor.host->kinds().size(), 6u);
  EXPECT_FALSE(editor.host->find_kind("files"));
}

// Only untitled tabs take part in the numbering: "build" sits between the two and does not use up
// the 2. After tab 0 closes, the former "Terminal 2" is the first untitled one and reads
// "Terminal", so a title must not be used as a lasting name for a tab.
TEST(SurfaceHost, UntitledTerminalsAreNumberedAndRenumberOnClose) {
  Fixture f;
  f.host->new_tab("terminal");
  f.host->new_tab("terminal", "build");
  f.host->new_tab("terminal");
  EXPECT_EQ(f.titles(), (std::vector<std::string>{"Terminal", "build", "Terminal 2"}));
  f.host->close_tab(0);
  EXPECT_EQ(f.titles(), (std::vector<std::string>{"build", "Terminal"}));
}

TEST(SurfaceHost, ClosedStackKeepsTwentyAndReopensNewestFirst) {
  Fixture f;
  f.in_repo();
  // 21 terminals and one diff make 22 closed tabs, two more than the limit of 20.
  for (int i = 0; i < 21; ++i) f.host->new_tab("terminal", "t" + std::to_string(i));
  f.host->new_tab("diff");
  // Closing index 0 each time walks the strip from left to right, so the diff, opened last, is
  // also closed last and ends up at the back of the stack.
  for (int i = 0; i < 22; ++i) f.host->close_tab(0);
  ASSERT_EQ(f.host->closed().size(), kClosedSurfaceLimit);
  EXPECT_EQ(std::get<ClosedKind>(f.host->closed().back()).id, "diff");
  f.host->reopen_closed_tab();
  ASSERT_EQ(f.host->tabs().size(), 1u);
  EXPECT_EQ(f.active_kind(), "diff");
  // Titles are not kept: a reopened terminal is untitled.
  f.host->reopen_closed_tab();
  EXPECT_EQ(f.host->tab_title(1), "Terminal");
}

// The stack holds terminal, then diff on top. Reopening under restriction takes the diff, discards
// it because it may not be shown, and goes on to the terminal in the same call; that is why the
// stack is empty afterwards and not left with the diff.
TEST(SurfaceHost, ReopenSkipsKindsNotAllowedNow) {
  Fixture f;
  f.in_repo();
  f.host->new_tab("terminal");
  f.host->new_tab("diff");
  f.host->close_tab(0);
  f.host->close_tab(0);
  f.in_repo(/*restricted=*/true);
  f.host->reopen_closed_tab();
  EXPECT_TRUE(f.host->closed().empty());
  ASSERT_EQ(f.host->tabs().size(), 1u);
  EXPECT_EQ(f.active_kind(), "terminal");
}

// Each row checks the new index and also which view sits there, since an index alone could be
// right for the wrong tab. In {3, 0, 0, 0, 1} the active index stays 0, but the view now there is
// the one that was at 1.
TEST(SurfaceHost, ClosingChoosesTheNextActiveTab) {
  struct Case {
    std::size_t count, active, close;
    std::optional<std::size_t> expect;
    std::size_t was;  // the new active tab's index before the close
  };
  const Case cases[] = {
      {3, 2, 2, 1, 1},  // the active last tab: the one before it
      {3, 0, 0, 0, 1},  // the active first of three: the new first
      {3, 2, 0, 1, 2},  // a tab before the active one: the same tab, one lower
      {3, 0, 2, 0, 0},  // a tab after the active one: unchanged
      {1, 0, 0, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    Fixture f;
    for (std::size_t i = 0; i < c.count; ++i) f.host->new_tab("terminal", std::to_string(i));
    // Needed because new_tab leaves the newest tab active, while some rows start from another one.
    f.host->activate_tab(c.active);
    // Taken before the close, which shifts the indexes. In the last row this is the tab being
    // closed, and the id goes unused because no active tab is expected.
    const int kept = f.view_id(c.was);
    f.host->close_tab(c.close);
    // The digits printed on failure are count, active and close: 320 names the third row.
    EXPECT_EQ(f.host->active(), c.expect) << c.count << c.active << c.close;
    if (c.expect) {
      EXPECT_EQ(f.view_id(*c.expect), kept);
      EXPECT_TRUE(f.rec.active[kept]);
    }
  }
}

TEST(SurfaceHost, ClosedViewsAreDeactivatedAndBackgroundCloseKeepsActive) {
  Fixture f;
  f.host->new_tab("terminal", "a");
  f.host->new_tab("terminal", "b");
  const int a = f.view_id(0), b = f.view_id(1);
  // Tab b is active at index 1. Removing a in front of it must move the active index to 0 without
  // b losing its active state.
  f.host->close_tab(0);
  EXPECT_FALSE(f.rec.active[a]);
  EXPECT_TRUE(f.rec.active[b]);
  EXPECT_EQ(f.host->active(), 0u);
  f.host->close_tab(5);  // out of range: nothing
  EXPECT_EQ(f.host->tabs().size(), 1u);
}

// The strip is terminal, diff, pull-request, browser, with the diff active. Restriction hides tabs
// 1 and 2 without closing them and moves the active place to the terminal.
TEST(SurfaceHost, RestrictedHidesDiffTabsWhichCloseOthersLeavesOpen) {
  Fixture f;
  f.in_repo();
  f.host->new_tab("terminal");
  f.host->new_tab("diff");
  f.host->new_tab("pull-request");
  f.host->new_tab("browser");
  f.host->activate_tab(1);
  const int diff = f.view_id(1);
  // Copying the host's own context keeps the repository root it found, so the restriction is the
  // one thing that changes.
  SurfaceContext c = f.host->context();
  c.restricted = true;
  f.host->set_context(c);
  EXPECT_FALSE(f.rec.active[diff]);
  EXPECT_EQ(f.active_kind(), "terminal");
  EXPECT_EQ(shown_tabs(*f.host), (std::vector<std::size_t>{0, 3}));
  // Only the terminal is closed, since the hidden tabs are passed over. Three tabs remain and the
  // browser moves from index 3 to 2.
  f.host->close_other_tabs(3);
  ASSERT_EQ(f.host->tabs().size(), 3u);
  EXPECT_EQ(f.active_kind(), "browser");
  EXPECT_EQ(f.host->active(), 2u);
  // The last shown tab has nothing to its right even with hidden tabs before.
  auto menu = surface_tab_menu(*f.host, 2);
  EXPECT_FALSE(menu[1].enabled);
  EXPECT_FALSE(menu[2].enabled);
  // The terminal closed above is on the stack, so there is something to reopen.
  EXPECT_TRUE(menu[4].enabled);
}

TEST(SurfaceHost, RestrictedWithNothingAllowedShowsTheHomePage) {
  Fixture f;
  f.in_repo();
  f.host->new_tab("diff");
  SurfaceContext c = f.host->context();
  c.restricted = true;
  f.host->set_context(c);
  EXPECT_FALSE(f.host->active());
  EXPECT_FALSE(f.host->content_shown());
  c.restricted = false;
  f.host->set_context(c);
  // The diff tab outlived the restriction: losing the active place is not the same as being
  // closed.
  EXPECT_EQ(f.host->tabs().size(), 1u);
}

TEST(SurfaceHost, HomePageAndCloseTabs) {
  Fixture f;
  f.host->new_tab("terminal", "a");
  f.host->new_tab("terminal", "b");
  f.host->new_tab("terminal", "c");
  f.host->toggle_surfaces();  // tab content -> home page
  EXPECT_TRUE(f.host->home_shown());
  EXPECT_FALSE(f.rec.active[f.view_id(2)]);
  // Closing the active tab behind the home page must not bring its neighbour on screen, so b is
  // not activated.
  f.host->close_tab(2);
  EXPECT_TRUE(f.host->home_shown());
  EXPECT_FALSE(f.rec.active[f.view_id(1)]);
  // Unlike close_tab, this leaves the home page and shows the tab that was kept.
  f.host->close_other_tabs(0);
  EXPECT_FALSE(f.host->home_shown());
  EXPECT_TRUE(f.host->content_shown());
  EXPECT_EQ(f.host->tab_title(0), "a");
  f.host->toggle_surfaces();
  // Tab 0 is already the active index, yet activating it still has to replace the home page with
  // its content.
  f.host->activate_tab(0);
  EXPECT_TRUE(f.host->content_shown());
}

// From hidden the toggle leads to the home page, and from the home page to hidden. With a tab just
// opened it leads to the home page too, so hiding the area then takes two toggles.
TEST(SurfaceHost, ToggleSurfacesCycles) {
  Fixture f;
  f.host->toggle_surfaces();
  EXPECT_TRUE(f.host->visible());
  EXPECT_TRUE(f.host->home_shown());
  f.host->toggle_surfaces();
  EXPECT_FALSE(f.host->visible());
  f.host->new_tab("terminal");
  f.host->toggle_surfaces();
  EXPECT_TRUE(f.host->home_shown());  // hidden -> home page, not the tab
  f.host->toggle_surfaces();
  EXPECT_FALSE(f.host->visible());
}

// The titled terminal does not count as the one to toggle, so the first call opens a second,
// untitled tab at index 1. The next call finds that tab on screen and hides the area; the tab
// itself stays open.
TEST(SurfaceHost, ToggleKindHidesOnlyTheUntitledTab) {
  Fixture f;
  f.host->new_tab("terminal", "named");
  f.host->toggle_kind("terminal");
  ASSERT_EQ(f.host->tabs().size(), 2u);
  EXPECT_EQ(f.host->active(), 1u);
  f.host->toggle_kind("terminal");
  EXPECT_FALSE(f.host->visible());
  EXPECT_FALSE(f.rec.active[f.view_id(1)]);
}

TEST(SurfaceHost, OpenKindFollowsAvailability) {
  Fixture f;
  EXPECT_FALSE(f.host->open_kind("diff"));
  EXPECT_FALSE(f.host->open_kind("files"));  // no folder and no bot
  EXPECT_FALSE(f.host->open_kind("nonsense"));
  SurfaceContext device;
  device.device = "dev1";
  device.folder = "/remote/p";
  f.host->update_context(device);
  ASSERT_EQ(f.lookups.size(), 1u);
  EXPECT_EQ(f.lookups[0].device, "dev1");
  EXPECT_FALSE(f.host->open_kind("diff"));  // until the lookup lands
  // The root found may be a parent of the context's folder: here the folder is /remote/p and the
  // root /remote.
  f.lookups[0].done(std::filesystem::path("/remote"));
  EXPECT_EQ(f.host->context().repo_root, std::filesystem::path("/remote"));
  EXPECT_TRUE(f.host->open_kind("diff"));
  // A second open goes to the existing untitled tab, which is why the count stays 1.
  EXPECT_TRUE(f.host->open_kind("diff"));
  EXPECT_EQ(f.host->tabs().size(), 1u);
  Fixture editor(false);
  editor.in_repo();
  EXPECT_FALSE(editor.host->open_kind("files"));
}

TEST(SurfaceHost, StaleRepositoryLookupIsDropped) {
  Fixture f;
  SurfaceContext a;
  a.device = "dev1";
  a.folder = "/a";
  f.host->update_context(a);
  SurfaceContext b = a;
  b.folder = "/b";
  f.host->update_context(b);
  ASSERT_EQ(f.lookups.size(), 2u);
  // The context has moved on to /b, so an answer for /a must not become its root; otherwise a diff
  // would open on the wrong repository.
  f.lookups[0].done(std::filesystem::path("/a"));
  EXPECT_FALSE(f.host->context().repo_root);
  // Only the display folder differs: the known root stays, nothing runs.
  f.lookups[1].done(std::filesystem::path("/b"));
  // b is the test's own copy and carries no repo_root. The root checked below is the one the host
  // kept, because device and folder are unchanged.
  SurfaceContext b2 = b;
  b2.display_folder = "/shown";
  f.host->update_context(b2);
  EXPECT_EQ(f.lookups.size(), 2u);
  EXPECT_EQ(f.host->context().repo_root, std::filesystem::path("/b"));
  EXPECT_EQ(f.host->context().display_folder, std::filesystem::path("/shown"));
  // A folder written with a trailing separator is the same folder.
  SurfaceContext b3 = b2;
  b3.folder = "/b/";
  f.host->update_context(b3);
  EXPECT_EQ(f.lookups.size(), 2u);
  // A lookup that lands after the host is gone does nothing.
  SurfaceContext c = b;
  c.folder = "/c";
  f.host->update_context(c);
  auto done = std::move(f.lookups.back().done);
  f.host.reset();
  done(std::filesystem::path("/c"));
}

// The third call finds tab 0 through shows_file, activates it and refreshes it once, so a file
// opened again shows its current content. Closing a preview stores its path as a PreviewTarget and
// not just its kind, and reopening puts the tab at the end of the strip.
TEST(SurfaceHost, OpenPreviewReusesTheTabShowingTheFile) {
  Fixture f;
  f.host->open_preview(std::nullopt, "/p/a.md");
  f.host->open_preview(std::nullopt, "/p/b.md");
  f.host->open_preview(std::nullopt, "/p/a.md");
  ASSERT_EQ(f.host->tabs().size(), 2u);
  EXPECT_EQ(f.host->active(), 0u);
  EXPECT_EQ(f.rec.refreshes[f.view_id(0)], 1);
  f.host->close_tab(0);
  EXPECT_EQ(std::get<PreviewTarget>(f.host->closed().back()).path, "/p/a.md");
  f.host->reopen_closed_tab();
  EXPECT_EQ(f.host->tabs().back().preview->path, "/p/a.md");
}

// Each begin_overlay gives out a generation, and end_overlay counts only for the latest one. When
// a second menu opens before the first reports its end, the late g1 must not wake the browser
// under the menu still open.
TEST(SurfaceHost, OverlaysDeactivateTheBrowserByGeneration) {
  Fixture f;
  f.host->open_kind("browser");
  const int browser = f.view_id(0);
  const auto g1 = f.host->begin_overlay();
  EXPECT_FALSE(f.rec.active[browser]);
  const auto g2 = f.host->begin_overlay();
  f.host->end_overlay(g1);
  EXPECT_TRUE(f.host->overlay_open());
  EXPECT_FALSE(f.rec.active[browser]);
  f.host->end_overlay(g2);
  EXPECT_TRUE(f.rec.active[browser]);
  f.host->set_overlay(true);
  f.host->begin_overlay();
  // set_overlay(false) needs no generation: it ends the overlay that begin_overlay opened after
  // it.
  f.host->set_overlay(false);
  EXPECT_FALSE(f.host->overlay_open());
  EXPECT_TRUE(f.rec.active[browser]);
}

TEST(SurfaceHost, RequestsBecomeEventsAndOnlyWebUrlsOpen) {
  Fixture f;
  SurfaceContext c;
  c.device = "dev1";
  f.host->update_context(c);
  auto send = f.host->host_events();
  send(OpenFileRequest{"/x"});
  send(OpenInEditorRequest{"/y", std::nullopt});
  send(SendToThreadRequest{"hello", 7});
  ASSERT_EQ(f.events.size(), 3u);
  // The open-file request names no device, so the host fills in the context's, dev1. The editor
  // request carries its own, and its empty value is passed on as it is.
  EXPECT_EQ(std::get<HostOpenFile>(f.events[0]).device, "dev1");
  EXPECT_FALSE(std::get<HostOpenInEditor>(f.events[1]).device);
  EXPECT_EQ(std::get<HostSendToThread>(f.events[2]).thread, 7u);
  send(OpenUrlRequest{"file:///etc/passwd"});
  send(OpenUrlRequest{"javascript:alert(1)"});
  EXPECT_TRUE(f.host->tabs().empty());
  // The scheme is matched in any letter case, and the view gets the address exactly as it was
  // sent.
  send(OpenUrlRequest{"HTTPS://example.com/a"});
  ASSERT_EQ(f.host->tabs().size(), 1u);
  EXPECT_EQ(f.rec.urls[f.view_id(0)], "HTTPS://example.com/a");
  f.host.reset();
  send(OpenFileRequest{"/z"});  // dropped
  EXPECT_EQ(f.events.size(), 3u);
}

base::codec::Value json(std::string_view text) {
  auto v = base::codec::parse(text);
  // ASSERT_TRUE would not compile in a function that returns a value. A text that fails to parse
  // marks the test as failed and goes on with an empty Value.
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? std::move(v).value() : base::codec::Value();
}

// The panel's records: only web addresses reach the browser, on the device
// they name (else the context's); cards and named items open their kinds.
TEST(SurfaceHost, PanelItemsOpenTheirSurfaces) {
  Fixture f;
  SurfaceContext c;
  c.device = "dev1";
  f.host->update_context(c);
  EXPECT_FALSE(f.host->open_url("file:///etc/passwd", std::nullopt));
  EXPECT_FALSE(f.host->show_item("browser", json(R"j({"url":"javascript:alert(1)"})j")));
  // Without a "url" field there is no address to open, so the item is refused.
  EXPECT_FALSE(f.host->show_item("browser", json(R"({"address":"https://a.test"})")));
  EXPECT_TRUE(f.host->tabs().empty());
  EXPECT_TRUE(f.host->open_url("http://localhost:5173/", std::nullopt));
  EXPECT_EQ(f.host->context().device, "dev1");
  EXPECT_EQ(f.rec.urls[f.view_id(0)], "http://localhost:5173/");
  // The item's own device wins over the context's and moves the context to dev2. The open browser
  // tab is reused, so its last address is replaced.
  EXPECT_TRUE(f.host->show_item("browser", json(R"({"url":"https://b.test/","device":"dev2"})")));
  ASSERT_EQ(f.host->tabs().size(), 1u);
  EXPECT_EQ(f.rec.urls[f.view_id(0)], "https://b.test/");
  EXPECT_EQ(f.host->context().device, "dev2");

  EXPECT_TRUE(f.host->show_item("preview", json(R"({"path":"/p/a.md"})")));
  EXPECT_EQ(f.active_kind(), "preview");
  EXPECT_FALSE(f.host->show_item("preview", json(R"({"path":""})")));
  // No folder is set in this test, yet the Files tab opens, since the item names the path to
  // reveal.
  EXPECT_TRUE(f.host->show_item("files", json(R"({"path":"/p/src"})")));
  EXPECT_EQ(f.active_kind(), "files");
  EXPECT_EQ(f.rec.shown_paths[f.view_id(2)], "/p/src");

  const char* card = R"({"type":"table","title":"T","columns":["a"],"rows":[["1"]]})";
  // The wrapper's title "Runs" is used, not the card's own "T".
  EXPECT_TRUE(f.host->show_item("generative_ui", json(std::string(R"({"thread":7,"title":"Runs","card":)") + card + "}")));
  EXPECT_EQ(f.rec.cards[f.view_id(3)], std::pair(std::uint64_t{7}, std::string("Runs")));
  // A card without the wrapper is accepted too and gets thread 0. It opens a tab of its own at
  // index 4 and does not replace the card at 3.
  auto bare = card_item(json(card));
  ASSERT_TRUE(bare.has_value());
  EXPECT_TRUE(f.host->show_ui_card(*bare));
  EXPECT_EQ(f.rec.cards[f.view_id(4)].first, 0u);
  EXPECT_FALSE(card_item(json(R"({"card":{"type":"nonsense"}})")).has_value());
  EXPECT_FALSE(f.host->show_item("generative_ui", json("[]")));

  // A kind opened by its id needs no item, so an empty Value is enough.
  EXPECT_TRUE(f.host->show_item("terminal", base::codec::Value()));
  EXPECT_EQ(f.active_kind(), "terminal");
  EXPECT_FALSE(f.host->show_item("no-such-kind", base::codec::Value()));
}

TEST(SurfaceHost, TerminalTitlesAndShowInFiles) {
  Fixture f;
  f.host->open_terminal(std::string("d1"), std::nullopt);
  // "Box d1" comes from the fixture's device_name, called with the device id.
  EXPECT_EQ(f.host->tab_title(0), "Box d1 \u00b7 Terminal");
  // With no command_title in the factory, the title is the command itself.
  f.host->open_terminal(std::nullopt, std::string("npm test"));
  EXPECT_EQ(f.host->tab_title(1), "npm test");
  // Show in files ignores availability and reuses the untitled tab.
  f.host->show_in_files(std::nullopt, "/p/a");
  f.host->show_in_files(std::nullopt, "/p/b");
  ASSERT_EQ(f.host->tabs().size(), 3u);
  EXPECT_EQ(f.rec.shown_paths[f.view_id(2)], "/p/b");
  EXPECT_EQ(f.active_kind(), "files");
}

TEST(SurfaceHost, SaveGoesToTheShownTabOnly) {
  Fixture f;
  f.host->open_preview(std::nullopt, "/p/a.md");
  EXPECT_EQ(f.host->save_active(), std::optional<bool>(true));
  f.host->set_visible(false);
  // This checks that the optional is empty, meaning no tab was asked to save; a save that failed
  // would be a false inside the optional.
  EXPECT_FALSE(f.host->save_active());
}

// The rows are close, close others, close to the right, a separator and reopen. The actions run on
// the live host: closing tab 2 leaves two tabs, and closing to the right of tab 0 leaves one.
TEST(SurfaceMenus, TabMenuEnabling) {
  Fixture f;
  f.host->new_tab("terminal");
  auto one = surface_tab_menu(*f.host, 0);
  ASSERT_EQ(one.size(), 5u);
  EXPECT_EQ(one[0].label, "Close Tab");
  EXPECT_FALSE(one[1].enabled);
  EXPECT_FALSE(one[2].enabled);
  EXPECT_TRUE(one[3].separator());
  EXPECT_FALSE(one[4].enabled);  // nothing closed yet
  f.host->new_tab("terminal");
  f.host->new_tab("terminal");
  auto last = surface_tab_menu(*f.host, 2);
  EXPECT_TRUE(last[1].enabled);
  EXPECT_FALSE(last[2].enabled);
  last[0].action();
  EXPECT_EQ(f.host->tabs().size(), 2u);
  auto after = surface_tab_menu(*f.host, 0);
  EXPECT_TRUE(after[4].enabled);
  after[2].action();
  EXPECT_EQ(f.host->tabs().size(), 1u);
  bool alive = false;
  // The check runs when the action is chosen, not when the menu is built, so a menu that outlives
  // its host does nothing.
  auto dead = surface_tab_menu(*f.host, 0, [&] { return alive; });
  dead[0].action();
  EXPECT_EQ(f.host->tabs().size(), 1u);
}

TEST(SurfaceMenus, AddMenuKinds) {
  using Kinds = std::vector<std::string_view>;
  Fixture plain;
  EXPECT_EQ(add_surface_kinds(*plain.host), (Kinds{"browser", "terminal"}));
  Fixture repo;
  repo.in_repo();
  EXPECT_EQ(add_surface_kinds(*repo.host),
            (Kinds{"browser", "terminal", "files", "diff", "pull-request"}));
  Fixture restricted;
  restricted.in_repo(true);
  EXPECT_EQ(add_surface_kinds(*restricted.host), (Kinds{"browser", "terminal", "files"}));
  // A repository is found here, yet files, diff and pull-request are still not offered, because of
  // the device's "ssh:" id.
  Fixture ssh;
  SurfaceContext c;
  c.device = "ssh:host";
  c.folder = "/srv";
  ssh.host->update_context(c);
  ssh.lookups.back().done(std::filesystem::path("/srv"));
  EXPECT_EQ(add_surface_kinds(*ssh.host), (Kinds{"browser", "terminal"}));
  // An open untitled diff tab keeps "Diff" offered after the folder left git.
  Fixture left;
  left.in_repo();
  left.host->open_kind("diff");
  SurfaceContext out;
  out.folder = "/elsewhere";
  left.host->update_context(out);
  left.lookups.back().done(std::nullopt);
  // Only the diff has an open tab, so pull-request is gone while "Diff" stays as the way back to
  // it.
  EXPECT_EQ(add_surface_kinds(*left.host), (Kinds{"browser", "terminal", "files", "diff"}));
}

TEST(SurfaceMenus, StripAndPreviewMenus) {
  auto labels = [](const SurfaceMenu& m) {
    std::vector<std::string> out;
    for (const auto& i : m) out.push_back(i.separator() ? "-" : i.label);
    return out;
  };
  using L = std::vector<std::string>;
  // Index 0 of 1: there is no other tab, so both "close others" and "close to the right" are off.
  // The empty callbacks are enough because no action is run.
  auto term = terminal_tab_menu(0, 1, {});
  EXPECT_EQ(labels(term), (L{"Rename", "Duplicate Tab", "-", "Close Tab", "Close Other Tabs",
                             "Close Tabs to the Right", "-", "Reopen Closed Tab"}));
  EXPECT_FALSE(term[4].enabled);
  EXPECT_FALSE(term[5].enabled);
  EXPECT_TRUE(term[7].enabled);
  // Index 2 of 3 is the last tab: others exist, but none to its right.
  auto chat = chat_tab_menu(2, 3, true, "Edit bot\u2026", {});
  EXPECT_EQ(chat[0].label, "Edit bot\u2026");
  EXPECT_TRUE(chat[3].enabled);
  EXPECT_FALSE(chat[4].enabled);
  // An empty edit label leaves the edit row out, so the menu starts with closing.
  EXPECT_EQ(labels(chat_tab_menu(0, 2, false, "", {})).front(), "Close Tab");
  EXPECT_EQ(labels(preview_actions_menu({}, {})), (L{"Copy Path", "Download File", "-", "Reload"}));
  PreviewMenuFlags reveal;
  // Revealing adds two rows and a separator of their own, placed before "Reload".
  reveal.can_reveal = true;
  EXPECT_EQ(labels(preview_actions_menu(reveal, {})),
            (L{"Copy Path", "Download File", "-", "Reveal in File Manager", "Open with Default App",
               "-", "Reload"}));
}

TEST(SurfaceMenus, LauncherRowsAndLetters) {
  Fixture plain;
  std::vector<std::string_view> ids;
  for (const auto* k : launcher_kinds(*plain.host)) ids.push_back(k->info.id);
  EXPECT_EQ(ids, (std::vector<std::string_view>{"browser", "terminal"}));
  EXPECT_EQ(launcher_key_kind(*plain.host, "t", false, false, false)->info.id, "terminal");
  EXPECT_EQ(launcher_key_kind(*plain.host, "T", false, false, false)->info.id, "terminal");
  // Each of the three flags alone is enough to refuse the letter, leaving key combinations free
  // for other shortcuts.
  EXPECT_FALSE(launcher_key_kind(*plain.host, "t", true, false, false));
  EXPECT_FALSE(launcher_key_kind(*plain.host, "t", false, true, false));
  EXPECT_FALSE(launcher_key_kind(*plain.host, "t", false, false, true));
  EXPECT_FALSE(launcher_key_kind(*plain.host, "d", false, false, false));  // diff unavailable
  EXPECT_FALSE(launcher_key_kind(*plain.host, "enter", false, false, false));
  // An SSH device gets no device rule on the home page.
  Fixture ssh;
  SurfaceContext c;
  c.device = "ssh:h";
  c.folder = "/srv";
  ssh.host->update_context(c);
  ssh.lookups.back().done(std::filesystem::path("/srv"));
  // The same kind of context gives two entries in the add menu but all five here, so the two lists
  // must not be swapped for one another.
  EXPECT_EQ(launcher_kinds(*ssh.host).size(), 5u);
}

TEST(SurfaceContext, WebUrls) {
  const std::pair<const char*, bool> cases[] = {
      {"https://example.com", true}, {"http://localhost:3000/x", true}, {"HtTp://a", true},
      {"file:///etc/passwd", false}, {"javascript:alert(1)", false},   {"http://", false},
      {"http:///x", false},          {"ftp://a", false},               {"https://a b", false},
  };
  for (const auto& [url, ok] : cases) EXPECT_EQ(is_web_url(url), ok) << url;
}

}  // namespace
}  // namespace mirvane::desktop
