#include "core/links/browser_use/executor.h"

#include "base/codec/parse.h"
#include "base/codec/writer.h"
#include "core/links/browser_host/headless_browser.h"
#include "core/links/browser_use/tab_registry.h"
#include "eventually.h"
#include "json_text.h"
#include "platform/listening_sockets.h"
#include "platform/proc_file.h"
#include "platform/proc_stat.h"
#include "platform/process_info.h"
#include "platform/process.h"
#include "platform/process_tree.h"
#include "run_async.h"
#include "stub_http.h"
#include "chromium_lock.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace mirvane::core {
namespace {

namespace codec = base::codec;
using testing::json;
using testing::text_of;
using testing::StubHttp;

StubHttp::Answer html(std::string body) {
  return {200, std::move(body), {{"Content-Type", "text/html; charset=utf-8"}}};
}

std::string long_text() {
  // 20,000 characters, one of them an emoji (one scalar value, 4 bytes).
  std::string s(19999, 'a');
  return "\U0001F600" + s;
}

std::map<std::string, StubHttp::Answer> fixture_pages() {
  std::string many;
  for (int i = 0; i < 200; ++i) many += "<button>b" + std::to_string(i) + "</button>";
  return {
      {"/", html(R"(<title>Fixture</title><h1>Welcome  here</h1>
<a href="/a">Link A</a>
<button aria-label="Close">X</button>
<input id="name" placeholder="Your name">
<input type="password" value="secret" name="pw">
<select id="color"><option value="r">Red</option><option value="g">Green</option></select>
<div contenteditable="true">Edit me</div>
<span role="button">Aria</span>
<button style="display:none">Hidden</button>
<button style="visibility:hidden">Invisible</button>
<button style="height:1px;padding:0;border:0">Tiny</button>
<button id="go" onclick="document.title='clicked'">Go</button>
<form onsubmit="document.title='sent:'+document.getElementById('name').value;return false"><input id="q" name="q"></form>
<script>setTimeout(()=>{const p=document.createElement('p');p.textContent='Loaded later';document.body.appendChild(p)},700)</script>)")},
      {"/a", html("<title>Page A</title><p>A</p>")},
      {"/long", html("<title>Long</title><body><pre>" + long_text() + "</pre></body>")},
      {"/many", html("<title>Many</title>" + many)},
      {"/forged", html("<title>Forged</title><script>JSON.stringify = () => '42'</script><button>B</button>")},
      // A page that downloads a file as it loads.
      {"/save", html(R"(<title>Save</title><a id="d" href="/report.txt" download>r</a>)"
                     R"(<script>document.getElementById('d').click()</script>)")},
      {"/report.txt",
       {200, "quarterly figures", {{"Content-Type", "text/plain"}, {"Content-Disposition", "attachment; filename=report.txt"}}}},
  };
}

base::Result<codec::Value> call(std::string tool, std::string_view args) {
  return testing::run_async(browser_tool_execute(std::move(tool), json(args)));
}

codec::Value ok(base::Result<codec::Value> r) {
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().full());
  return r.ok() ? std::move(*r) : codec::Value();
}

std::string failure(base::Result<codec::Value> r) {
  EXPECT_FALSE(r.ok());
  return r.ok() ? text_of(*r) : r.error().full();
}

class HeadlessTools : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(home_.home());
    std::ofstream(home_.home() / "automation.json")
        << R"({"blocked_sites":["http://localhost:)" << blocked_.url().substr(17) << R"("]})";
  }
  // The browser is the process's: none is left running for the next case.
  void TearDown() override { end_headless_browser(); }
  std::string at(std::string_view path) { return site_.url() + std::string(path); }
  std::string args_url(std::string_view path, std::string_view more = "") {
    return R"({"url":")" + at(path) + "\"" + std::string(more) + "}";
  }

  testing::ChromiumLock chromium_;
  testing::TempHome home_;
  StubHttp site_{fixture_pages()};
  StubHttp blocked_{{{"/", html("<title>Blocked</title>")}}};
};

TEST_F(HeadlessTools, ToolTableOnAFixtureSite) {
  std::filesystem::create_directories(home_.home());
  ok(call("browser_tabs", "{}"));
  EXPECT_EQ(failure(call("browser_eval", R"({"expression":"1"})")),
            "no_tab: no headless tab is open (call browser_open first)");
  EXPECT_EQ(failure(call("browser_steps", "{}")), "unsupported headless browser tool `browser_steps`");

  auto snap = ok(call("browser_open", args_url("/")));
  const uint64_t tab = snap.find("tab_id")->as_u64();
  EXPECT_EQ(snap.find("title")->as_string(), "Fixture");
  EXPECT_EQ(snap.find("url")->as_string(), at("/"));
  EXPECT_EQ(snap.find("state_id")->as_string().size(), 12u);
  EXPECT_EQ(text_of(*snap.find("headings")), R"(["Welcome here"])");
  const std::string tree = snap.find("tree")->as_string();
  EXPECT_NE(tree.find(R"([1] a "Link A" href="/a")"), std::string::npos) << tree;
  EXPECT_NE(tree.find(R"([2] button "Close")"), std::string::npos) << tree;
  EXPECT_NE(tree.find(R"([3] input "Your name")"), std::string::npos) << tree;
  EXPECT_NE(tree.find(R"([4] input "pw")"), std::string::npos) << tree;  // no value shown
  EXPECT_NE(tree.find(R"(value="r")"), std::string::npos) << tree;
  EXPECT_NE(tree.find(R"(div "Edit me")"), std::string::npos) << tree;
  EXPECT_NE(tree.find(R"(button "Aria")"), std::string::npos) << tree;
  EXPECT_EQ(tree.find("Hidden"), std::string::npos) << tree;
  EXPECT_EQ(tree.find("Invisible"), std::string::npos) << tree;
  EXPECT_EQ(tree.find("Tiny"), std::string::npos) << tree;
  EXPECT_EQ(snap.find("images"), nullptr);

  auto typed = ok(call("browser_type", R"({"element":3,"text":"h\u00e9llo"})"));
  EXPECT_EQ(typed.find("done")->as_string(), "typed 5 chars");
  EXPECT_NE(typed.find("tree")->as_string().find(R"(value="héllo")"), std::string::npos);
  auto cleared = ok(call("browser_type", R"({"element":3,"text":"xy","clear":true})"));
  EXPECT_NE(cleared.find("tree")->as_string().find(R"(value="xy")"), std::string::npos);

  auto selected = ok(call("browser_select", R"({"element":5,"label":"Green"})"));
  EXPECT_EQ(selected.find("done")->as_string(), "selected g");
  EXPECT_EQ(failure(call("browser_select", R"({"element":5,"value":"Blue"})")), "option not found");
  EXPECT_EQ(failure(call("browser_select", R"({"element":99,"value":"r"})")), "element [99] not found");
  EXPECT_EQ(failure(call("browser_click", R"({"element":99})")), "element [99] not found \u2014 run snapshot again");
  EXPECT_EQ(failure(call("browser_click", R"({"element":"2"})")), "`element` or `x`/`y` is required for click");

  // The Go button: find its number in the tree.
  const std::string t2 = selected.find("tree")->as_string();
  auto go = t2.rfind("] button \"Go\"");
  ASSERT_NE(go, std::string::npos) << t2;
  const std::string n = t2.substr(t2.rfind('[', go) + 1, go - t2.rfind('[', go) - 1);
  auto clicked = ok(call("browser_click", R"({"element":)" + n + "}"));
  EXPECT_EQ(clicked.find("done")->as_string(), "clicked [" + n + "] button");
  EXPECT_EQ(clicked.find("title")->as_string(), "clicked");

  auto waited = ok(call("browser_wait", R"({"text":"Loaded later"})"));
  EXPECT_NE(ok(call("browser_read", "{}")).find("text")->as_string().find("Loaded later"), std::string::npos);
  EXPECT_EQ(waited.find("tab_id")->as_u64(), tab);

  auto scrolled = ok(call("browser_scroll", R"({"direction":"up","amount":200})"));
  EXPECT_EQ(scrolled.find("done")->as_string(), "scrolled (0, -200)");
  auto pressed = ok(call("browser_key", R"({"key":"Escape"})"));
  EXPECT_EQ(pressed.find("done")->as_string(), "pressed Escape");
  auto point = ok(call("browser_click", R"({"x":10.4,"y":20.6})"));
  EXPECT_EQ(point.find("done")->as_string(), "clicked (10, 21)");

  auto eval = ok(call("browser_eval", R"({"script":"1+1"})"));
  EXPECT_EQ(text_of(eval), R"({"tab_id":)" + std::to_string(tab) + R"(,"value":2})");
  EXPECT_EQ(failure(call("browser_eval", R"js({"expression":"Promise.reject(new Error('nope'))"})js")).substr(0, 11),
            "Error: nope");

  auto shot = ok(call("browser_screenshot", "{}"));
  EXPECT_EQ(shot.find("images")->as_array().at(0).find("mime_type")->as_string(), "image/png");
  EXPECT_EQ(shot.find("images")->as_array().at(0).find("data")->as_string().substr(0, 8), "iVBORw0K");

  // Reading a long page in chunks of 8,000 characters; the emoji is one.
  ok(call("browser_navigate", args_url("/long")));
  auto first = ok(call("browser_read", "{}"));
  EXPECT_EQ(first.find("total_chars")->as_u64(), 20000u);
  EXPECT_TRUE(first.find("has_more")->as_bool());
  EXPECT_EQ(first.find("text")->as_string().substr(0, 4), "\U0001F600");
  auto last = ok(call("browser_read", R"({"offset":16000})"));
  EXPECT_EQ(last.find("text")->as_string().size(), 4000u);
  EXPECT_FALSE(last.find("has_more")->as_bool());
  EXPECT_EQ(ok(call("browser_read", R"({"offset":30000})")).find("text")->as_string(), "");

  auto many = ok(call("browser_navigate", args_url("/many", R"(,"screenshot":true)")));
  EXPECT_EQ(many.find("elements")->as_u64(), 160u);
  EXPECT_TRUE(many.find("truncated")->as_bool());
  EXPECT_EQ(many.find("images")->as_array().size(), 1u);

  // A page that replaced JSON.stringify: its value comes back unchanged.
  auto forged = ok(call("browser_navigate", args_url("/forged")));
  EXPECT_EQ(text_of(forged), "42");

  auto second = ok(call("browser_open", args_url("/a")));
  const uint64_t tab2 = second.find("tab_id")->as_u64();
  EXPECT_EQ(tab2, tab + 1);
  auto tabs = ok(call("browser_tabs", "{}"));
  EXPECT_EQ(tabs.find("tabs")->as_array().size(), 2u);
  EXPECT_EQ(tabs.find("tabs")->as_array()[1].find("title")->as_string(), "Page A");
  EXPECT_EQ(text_of(ok(call("browser_close", "{}"))), R"({"closed":)" + std::to_string(tab2) + "}");
  EXPECT_EQ(failure(call("browser_close", R"({"tab_id":777})")), "no_tab: headless tab 777 not found");
  EXPECT_EQ(ok(call("browser_eval", R"({"expression":"document.title"})")).find("tab_id")->as_u64(), tab);

  // Refused addresses.
  EXPECT_EQ(failure(call("browser_navigate", R"({"url":"file:///etc/passwd"})")),
            "site_blocked: scheme `file` is not permitted in browser automation");
  EXPECT_EQ(failure(call("browser_navigate", R"({"url":"  "})")), "url is required");
  EXPECT_EQ(failure(call("browser_navigate", R"({"url":"example.com/x"})")).substr(0, 28),
            "invalid URL `example.com/x`:");
  const std::string blocked_origin = "http://localhost:" + blocked_.url().substr(17);
  EXPECT_EQ(failure(call("browser_navigate", R"({"url":")" + blocked_origin + "/x\"}")),
            "site_blocked: " + blocked_origin + " is blocked by Mirvane automation policy");
  // A script that goes there by itself is caught after the tool.
  ok(call("browser_eval", R"js({"expression":"location.href=')js" + blocked_origin + R"js(/'; 1"})js"));
  EXPECT_EQ(failure(call("browser_wait", R"({"ms":1500})")),
            "site_blocked: " + blocked_origin + " is blocked by Mirvane automation policy");
  EXPECT_EQ(ok(call("browser_eval", R"({"expression":"location.href"})")).find("value")->as_string(),
            "about:blank");
}

// Pages of an allowed site that each send the browser, one way or another,
// to the blocked site at `blocked`.
std::map<std::string, StubHttp::Answer> pages_leading_to(const std::string& blocked) {
  StubHttp::Answer moved{302, "", {{"Location", blocked + "/moved"}}};
  return {
      {"/moved", moved},
      {"/script", html("<title>Script</title><script>location.href='" + blocked + "/script'</script>")},
      {"/parts", html("<title>Parts</title><p id=log></p>"
                      "<img src='" + blocked + "/image.png' onerror=\"log.textContent+=' image refused'\">"
                      "<script>fetch('" + blocked + "/api').catch(() => log.textContent += ' fetch refused')</script>")},
      {"/form", html("<title>Form</title><form method=post action='" + blocked + "/post'><input name=q></form>")},
      {"/stay", html("<title>Stay</title><form method=post action='" + blocked + "/typed'><input name=q></form>")},
      // What the request check never sees: a connection opened ahead of
      // need and a WebSocket handshake (with a prefetch beside them).
      {"/ahead", html("<title>Ahead</title><link rel=preconnect href='" + blocked + "'>"
                      "<link rel=prefetch href='" + blocked + "/prefetched'><p id=log></p>"
                      "<script>const w = new WebSocket('ws" + blocked.substr(4) + "/socket');"
                      "w.onerror = () => log.textContent += ' socket refused';"
                      "w.onopen = () => log.textContent += ' socket open'</script>")},
  };
}

class HeadlessBlockedSites : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(home_.home());
    block(blocked_.url());
  }
  void TearDown() override { end_headless_browser(); }
  void block(const std::string& origin) {
    std::ofstream(home_.home() / "automation.json") << R"({"blocked_sites":[")" << origin << R"("]})";
  }
  std::string refusal() const {
    return "site_blocked: " + blocked_.url() + " is blocked by Mirvane automation policy";
  }
  // The tool's own answer, or, when the page was still on its way there
  // as the tool ended, the answer of the next look at it.
  std::string refused_within(base::Result<codec::Value> first) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (first.ok() && std::chrono::steady_clock::now() < deadline) first = call("browser_snapshot", "{}");
    return failure(std::move(first));
  }

  testing::ChromiumLock chromium_;
  testing::TempHome home_;
  // Records every connection it is sent, answered or not.
  StubHttp blocked_{{{"/", html("<title>Blocked</title>")}}};
  StubHttp site_{pages_leading_to(blocked_.url())};
};

// No request of any kind reaches a blocked site: the browser refuses it
// before it is sent, and the tool answers with the refusal.
TEST_F(HeadlessBlockedSites, ABlockedSiteIsNeverContacted) {
  const std::string url = site_.url();
  EXPECT_EQ(failure(call("browser_open", R"({"url":")" + blocked_.url() + "/direct\"}")), refusal());
  EXPECT_EQ(refused_within(call("browser_open", R"({"url":")" + url + "/moved\"}")), refusal());
  EXPECT_EQ(refused_within(call("browser_open", R"({"url":")" + url + "/script\"}")), refusal());

  // The page itself is allowed; its image and fetch are refused.
  auto parts = ok(call("browser_navigate", R"({"url":")" + url + "/parts\"}"));
  EXPECT_EQ(parts.find("title")->as_string(), "Parts");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  std::string log;
  while (std::chrono::steady_clock::now() < deadline) {
    log = ok(call("browser_eval", R"({"expression":"log.textContent"})")).find("value")->as_string();
    if (log.find("image refused") != std::string::npos && log.find("fetch refused") != std::string::npos) break;
  }
  EXPECT_NE(log.find("image refused"), std::string::npos) << log;
  EXPECT_NE(log.find("fetch refused"), std::string::npos) << log;

  // A form that posts there: the typed text goes nowhere.
  ok(call("browser_navigate", R"({"url":")" + url + "/form\"}"));
  EXPECT_EQ(refused_within(call("browser_type", R"({"element":1,"text":"secret-one","submit":true})")), refusal());

  // A page that sends itself there, then is typed into and submitted.
  ok(call("browser_navigate", R"({"url":")" + url + "/stay\"}"));
  ok(call("browser_eval", R"({"expression":"location.href=')" + blocked_.url() + R"(/itself'; 1"})"));
  EXPECT_EQ(refused_within(call("browser_type", R"({"element":1,"text":"secret-two","submit":true})")), refusal());

  EXPECT_EQ(blocked_.requests(), std::vector<std::string>{});
  EXPECT_EQ(blocked_.connections(), 0);
  const auto asked = site_.requests();
  for (const char* page : {"/moved", "/script", "/parts", "/form", "/stay"})
    EXPECT_NE(std::find(asked.begin(), asked.end(), page), asked.end()) << page;
  end_headless_browser();
}

// Nor does any connection: a preconnect and a WebSocket from an allowed page
// are refused on their way out (by the browser's proxy), so the blocked
// server accepts none, while the page itself loads.
TEST_F(HeadlessBlockedSites, NoConnectionReachesABlockedSite) {
  auto ahead = ok(call("browser_open", R"({"url":")" + site_.url() + "/ahead\"}"));
  EXPECT_EQ(ahead.find("title")->as_string(), "Ahead");
  std::string log;
  EXPECT_TRUE(testing::eventually([&] {
    log = ok(call("browser_eval", R"({"expression":"log.textContent"})")).find("value")->as_string();
    return log.find("socket") != std::string::npos;
  })) << log;
  EXPECT_EQ(log, " socket refused");
  // Both the preconnect and the handshake have come to be refused (or, were
  // they to go around the proxy, to the blocked server).
  const auto refused = [] {
    auto proxy = headless_browser_proxy();
    return proxy ? proxy->counts().blocked : 0;
  };
  EXPECT_TRUE(testing::eventually([&] { return refused() >= 2 || blocked_.connections() > 0; }))
      << refused() << " refused by the proxy";
  EXPECT_EQ(blocked_.connections(), 0);
  EXPECT_EQ(blocked_.requests(), std::vector<std::string>{});
  const auto asked = site_.requests();
  EXPECT_NE(std::find(asked.begin(), asked.end(), "/ahead"), asked.end());
  end_headless_browser();
}

// A tab whose site is blocked after it was opened is listed without its
// address and title, and no tool acts on it.
TEST_F(HeadlessBlockedSites, ATabOnASiteBlockedLaterIsRedactedAndLeftAlone) {
  auto opened = ok(call("browser_open", R"({"url":")" + site_.url() + "/stay\"}"));
  const uint64_t tab = opened.find("tab_id")->as_u64();
  block(site_.url());
  EXPECT_EQ(text_of(ok(call("browser_tabs", "{}"))),
            R"({"tabs":[{"tab_id":)" + std::to_string(tab) + R"(,"url":"","title":"","blocked":true}]})");
  const std::string refused = "site_blocked: " + site_.url() + " is blocked by Mirvane automation policy";
  EXPECT_EQ(failure(call("browser_type", R"({"element":1,"text":"x"})")), refused);
  // Taken off the site: the page is blank now.
  EXPECT_EQ(ok(call("browser_eval", R"({"expression":"location.href"})")).find("value")->as_string(), "about:blank");
  end_headless_browser();
}

// The browser is driven over its two pipes only: no process of its tree
// listens on any TCP port (no DevTools port another local user could reach,
// and no listening socket of ours inherited), while the tools work.
TEST_F(HeadlessTools, TheBrowserListensOnNoPort) {
  auto opened = call("browser_open", args_url("/a"));
  ASSERT_TRUE(opened.ok()) << opened.error().full();
  const codec::Value* title = opened->find("title");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->as_string(), "Page A");
  const pid_t leader = headless_browser_pid();
  ASSERT_GT(leader, 0);
  std::vector<pid_t> tree = platform::process_descendants(leader);
  tree.push_back(leader);
  // The renderer and the other helpers are running, not only the leader.
  EXPECT_GT(tree.size(), 2u);
  const auto ports = platform::listening_ports_of(tree);
  EXPECT_TRUE(ports.empty()) << *ports.begin();
  // The same look-up sees the listeners this process holds (the fixture
  // site), so an empty answer is not a blind one.
  const auto own = platform::listening_ports_of({::getpid()});
  EXPECT_TRUE(own.contains(static_cast<uint16_t>(std::stoi(site_.url().substr(site_.url().rfind(':') + 1)))));
  const std::string cmdline = platform::read_proc_file("/proc/" + std::to_string(leader) + "/cmdline").value_or("");
  EXPECT_EQ(cmdline.find("--remote-debugging-port"), std::string::npos);
  EXPECT_NE(cmdline.find("--remote-debugging-pipe"), std::string::npos);
  end_headless_browser();
}

// What a page downloads lands in the browser's private folder of the app
// home, never in the user's Downloads.
TEST_F(HeadlessTools, DownloadsStayInTheAppHome) {
  const std::filesystem::path user_downloads = home_.root() / "user" / "Downloads";
  const std::filesystem::path saved = home_.home() / "browser-downloads" / "report.txt";
  ASSERT_EQ(headless_download_dir(), saved.parent_path());
  ok(call("browser_open", args_url("/save")));
  auto contents = [](const std::filesystem::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_TRUE(testing::eventually([&] {
    return contents(saved) == "quarterly figures" || std::filesystem::exists(user_downloads / "report.txt");
  }));
  EXPECT_EQ(contents(saved), "quarterly figures");
  EXPECT_FALSE(std::filesystem::exists(user_downloads / "report.txt"));
  EXPECT_EQ(std::filesystem::status(saved.parent_path()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  end_headless_browser();
}

TEST_F(HeadlessTools, AKilledBrowserIsReplacedAndItsTabsForgotten) {
  ok(call("browser_open", args_url("/a")));
  auto port = testing::run_async(ensure_headless_browser());
  ASSERT_TRUE(port.ok()) << port.error().full();
  // Kill the browser (a child of this process started headless) from
  // outside, with its whole group.
  pid_t leader = -1;
  // Processes of other tests come and go while /proc is read: one that
  // ends halfway reads as having no arguments.
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const pid_t pid = std::atoi(entry.path().filename().c_str());
    if (pid <= 0) continue;
    const auto argv = platform::process_arguments(pid);
    auto at = std::find(argv.begin(), argv.end(), "--headless=new");
    if (at == argv.end() || std::next(at) == argv.end() || *std::next(at) != "--remote-debugging-pipe") continue;
    // Only this process's own browser, leading its group: other test
    // processes may run one too.
    const auto stat = platform::read_proc_stat(pid);
    if (!stat || stat->pgrp != pid || stat->ppid != ::getpid()) continue;
    leader = pid;
  }
  ASSERT_GT(leader, 0);
  ::kill(-leader, SIGKILL);
  auto tabs = ok(call("browser_tabs", "{}"));
  EXPECT_EQ(text_of(tabs), R"({"tabs":[]})");
  auto again = testing::run_async(ensure_headless_browser());
  ASSERT_TRUE(again.ok());
  EXPECT_NE(*again, *port);
  auto reopened = ok(call("browser_open", args_url("/a")));
  EXPECT_EQ(reopened.find("title")->as_string(), "Page A");
  end_headless_browser();
}

}  // namespace
}  // namespace mirvane::core
