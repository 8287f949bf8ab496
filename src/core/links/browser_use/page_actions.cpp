/*
 * Drives one browser page over the DevTools protocol and turns what it shows into data the tools
 * can hand on. Navigation keeps one connection for its whole sequence and polls the document's
 * state, while click, key press and screenshot build a command list first and pass it to
 * cdp_run_commands. The snapshot evaluates a script that numbers the visible controls and returns
 * JSON text, which is parsed here and stamped with the tab id and a fresh state id. Failures
 * travel back as base::Error values, apart from a few steps treated as optional.
 */
#include "core/links/browser_use/page_actions.h"

#include "base/codec/parse.h"
#include "base/net/asio_names.h"
#include "base/uuid.h"
#include "core/links/browser_use/cdp_channel.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>

namespace mirvane::core {

namespace codec = base::codec;

// Old marks are removed first, so a number from an earlier snapshot cannot linger on an element
// that is now hidden. Visible matches are then numbered from 1 in document order, up to 160, and
// the same number goes into the data-mirvane-ref attribute and the text line: a link labelled Docs
// may read [3] a "Docs" href="/docs". The label is the first source that is non-empty once
// whitespace is collapsed. Password fields never get a value= part. The result is a JSON string,
// not an object, which is why parse_page_json has to parse it.
const char* const kSnapshotScript = R"JS((() => {
const MAX = 160;
const SEL = 'a[href],button,input,textarea,select,[role="button"],[role="link"],[role="textbox"],' +
  '[role="checkbox"],[role="tab"],[role="menuitem"],[contenteditable="true"]';
const clean = (s) => String(s == null ? '' : s).replace(/\s+/g, ' ').trim();
document.querySelectorAll('[data-mirvane-ref]').forEach((e) => e.removeAttribute('data-mirvane-ref'));
const lines = [];
let count = 0;
for (const el of document.querySelectorAll(SEL)) {
  if (count >= MAX) break;
  const r = el.getBoundingClientRect();
  const cs = getComputedStyle(el);
  if (r.width < 2 || r.height < 2 || cs.visibility === 'hidden' || cs.display === 'none') continue;
  count++;
  el.setAttribute('data-mirvane-ref', String(count));
  const role = el.getAttribute('role') || el.tagName.toLowerCase();
  let label = '';
  for (const c of [el.getAttribute('aria-label'), el.innerText, el.getAttribute('placeholder'),
                   el.getAttribute('name'), el.getAttribute('title')]) {
    const t = clean(c).slice(0, 90);
    if (t) { label = t; break; }
  }
  let line = '[' + count + '] ' + role + ' ' + JSON.stringify(label);
  const tag = el.tagName;
  if ((tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT') && el.type !== 'password' && el.value)
    line += ' value=' + JSON.stringify(String(el.value).slice(0, 40));
  if (tag === 'A') {
    const h = el.getAttribute('href');
    if (h) line += ' href=' + JSON.stringify(h.slice(0, 80));
  }
  lines.push(line);
}
const headings = [];
for (const h of document.querySelectorAll('h1,h2,h3')) {
  if (headings.length >= 10) break;
  const t = clean(h.innerText);
  if (t) headings.push(t);
}
return JSON.stringify({url: location.href, origin: location.origin, title: document.title || '',
  elements: count, truncated: count >= MAX, headings, tree: lines.join('\n')});
})())JS";

namespace {

// Waits on a timer bound to the coroutine's own executor, so the thread is free for other work in
// the meantime.
asio::awaitable<void> sleep_ms(std::chrono::milliseconds d) {
  asio::steady_timer t(co_await asio::this_coro::executor, d);
  co_await t.async_wait(asio::use_awaitable);
}

struct Member {
  const char* key;
  codec::Value value;
};

codec::Value object_of(std::initializer_list<Member> members) {
  codec::Value o = codec::Value::object();
  for (const auto& m : members) o.set(m.key, m.value);
  return o;
}

}  // namespace

codec::Value navigate_params(const std::string& url);
codec::Value ready_params();

// A value that is not a string is replaced by the text {}, so it yields an empty object and not
// `bad`; only malformed text gives that. The text need not hold an object: "null" parses and comes
// back as a null value.
codec::Value parse_page_json(const codec::Value& value, codec::Value bad) {
  std::string_view text = value.is_string() ? std::string_view(value.as_string()) : std::string_view("{}");
  auto parsed = codec::parse(text);
  if (!parsed.ok()) return bad;
  return std::move(*parsed);
}

asio::awaitable<base::Status> cdp_navigate(std::optional<codec::Value> user_agent_override,
                                           CdpPage page, std::string url) {
  auto conn = co_await CdpConnection::connect(std::move(page));
  if (!conn.ok()) co_return std::move(conn).error();
  // The override goes before the navigation so that the page request already carries it. Its reply
  // is dropped, so a refused override does not stop the navigation.
  if (user_agent_override) {
    auto r = co_await conn->send("Emulation.setUserAgentOverride", *user_agent_override);
    (void)r;
  }
  if (auto r = co_await conn->send("Page.enable", codec::Value::object()); !r.ok())
    co_return std::move(r).error();
  if (auto r = co_await conn->send("Page.navigate", navigate_params(url)); !r.ok())
    co_return std::move(r).error();
  // Taken from the steady clock, so a change of the system time can neither cut short nor stretch
  // the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  const codec::Value ready = ready_params();
  for (;;) {
    // Sleeping before the probe gives the new document at least 200 ms and spaces the probes, so
    // no more than about 40 fit in the 8 s.
    co_await sleep_ms(std::chrono::milliseconds(200));
    auto r = co_await conn->send("Runtime.evaluate", ready);
    // A failed evaluation is not fatal here; the loop tries again until the deadline.
    if (r.ok()) {
      // The reply is nested, as in {"result":{"value":"complete"}}, and a missing level counts as
      // not ready yet.
      const codec::Value* inner = r->find("result");
      const codec::Value* state = inner ? inner->find("value") : nullptr;
      if (state && state->is_string() && (state->as_string() == "complete" || state->as_string() == "interactive"))
        break;
    }
    // Running out of time still ends in ok, so success means that Page.navigate was answered
    // without an error, not that the page finished loading.
    if (std::chrono::steady_clock::now() >= deadline) break;
  }
  co_return base::ok_status();
}

// Command lists are built outside the coroutines: g++ 12 miscompiles
// braced initialisers with string literals inside them.
std::vector<CdpCommand> click_commands(double x, double y) {
  std::vector<CdpCommand> commands;
  // The pointer moves to the spot first, so the page sees it arrive before the press. Press and
  // release then use the same coordinates, which makes three commands in all.
  commands.push_back({"Input.dispatchMouseEvent",
                      object_of({{"type", "mouseMoved"}, {"x", codec::Value(x)}, {"y", codec::Value(y)}})});
  for (const char* type : {"mousePressed", "mouseReleased"})
    commands.push_back({"Input.dispatchMouseEvent",
                        object_of({{"type", type}, {"x", codec::Value(x)}, {"y", codec::Value(y)},
                                   {"button", "left"}, {"clickCount", codec::Value(1)}})});
  return commands;
}

std::vector<CdpCommand> key_commands(const std::string& key, int code) {
  std::vector<CdpCommand> commands;
  // A press needs both events in this order; without keyUp the page would see the key as still
  // held down.
  for (const char* type : {"keyDown", "keyUp"})
    commands.push_back({"Input.dispatchKeyEvent", object_of({{"type", type}, {"key", codec::Value(key)},
                                                             {"windowsVirtualKeyCode", codec::Value(code)}})});
  return commands;
}

std::vector<CdpCommand> screenshot_commands() {
  std::vector<CdpCommand> commands;
  commands.push_back({"Page.captureScreenshot", object_of({{"format", "png"}})});
  return commands;
}

codec::Value navigate_params(const std::string& url) { return object_of({{"url", codec::Value(url)}}); }

codec::Value ready_params() {
  return object_of({{"expression", codec::Value("document.readyState")}, {"returnByValue", codec::Value(true)}});
}

codec::Value image_object(std::string png) {
  return object_of({{"mime_type", "image/png"}, {"data", codec::Value(std::move(png))}});
}

asio::awaitable<base::Status> cdp_click(CdpPage page, double x, double y) {
  auto r = co_await cdp_run_commands(std::move(page), click_commands(x, y));
  if (!r.ok()) co_return std::move(r).error();
  co_return base::ok_status();
}

// The match is exact and case-sensitive: "Enter" gives 13, "enter" gives 0. "Space" and a literal
// blank both map to 32.
int key_code_for(std::string_view key) {
  static constexpr std::pair<std::string_view, int> kCodes[] = {
      {"Backspace", 8}, {"Tab", 9},        {"Enter", 13},      {"Escape", 27},    {"Space", 32},
      {" ", 32},        {"ArrowLeft", 37}, {"ArrowUp", 38},    {"ArrowRight", 39}, {"ArrowDown", 40}};
  for (const auto& [name, code] : kCodes)
    if (name == key) return code;
  return 0;
}

asio::awaitable<base::Status> cdp_press_key(CdpPage page, std::string key) {
  // A key outside the table is still sent under its name, with code 0.
  auto commands = key_commands(key, key_code_for(key));
  auto r = co_await cdp_run_commands(std::move(page), std::move(commands));
  if (!r.ok()) co_return std::move(r).error();
  co_return base::ok_status();
}

asio::awaitable<base::Result<std::string>> cdp_screenshot(CdpPage page) {
  auto r = co_await cdp_run_commands(std::move(page), screenshot_commands());
  if (!r.ok()) co_return std::move(r).error();
  // One command was sent, so its reply is the first entry. An empty list, or a reply whose data is
  // not a string, becomes an error.
  const codec::Value* data = r->empty() ? nullptr : r->front().find("data");
  if (!data || !data->is_string()) co_return base::Error("CDP Page.captureScreenshot returned no data");
  co_return data->as_string();
}

asio::awaitable<base::Result<codec::Value>> page_snapshot(CdpPage page, uint64_t tab_id,
                                                          bool screenshot) {
  // `page` is not moved here because the screenshot step below still needs it.
  auto value = co_await cdp_evaluate(page, kSnapshotScript);
  if (!value.ok()) co_return std::move(value).error();
  codec::Value snap = parse_page_json(*value, codec::Value::object());
  // The ids below can only be set on an object, so a null, a number or an array leaves here
  // without them.
  if (!snap.is_object()) co_return snap;
  snap.set("tab_id", codec::Value(tab_id));
  // The first 12 characters of a new random UUID, so two snapshots of an unchanged page still get
  // different ids.
  snap.set("state_id", codec::Value(base::uuid_simple(base::uuid_v4()).substr(0, 12)));
  if (screenshot) {
    auto png = co_await cdp_screenshot(std::move(page));
    // A failed capture does not fail the snapshot; the images key is then absent.
    if (png.ok()) {
      codec::Value images = codec::Value::array();
      images.push_back(image_object(std::move(*png)));
      snap.set("images", std::move(images));
    }
  }
  co_return snap;
}

}  // namespace mirvane::core
