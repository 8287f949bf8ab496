/*
 * Runs one browser tool on the headless browser and answers with a JSON value or an error.
 * browser_tool_execute makes sure a browser is running, drops tabs that belonged to an earlier one
 * and hands the call to run_tool, which picks the handler by name. Handlers that work on an
 * existing page start with select_page_to_act, which refuses a page on a blocked site, and many
 * end in closing_snapshot, which checks the address again and updates the tab registry. That
 * registry is shared by all calls and is used here under its asynchronous mutex, in short blocks
 * that end before the browser is asked to do anything.
 */
#include "core/links/browser_use/executor.h"

#include "base/codec/writer.h"
#include "base/net/asio_names.h"
#include "base/utf8.h"
#include "base/web_url.h"
#include "core/links/browser_host/browser_targets.h"
#include "core/links/browser_host/headless_browser.h"
#include "core/links/browser_use/cdp_channel.h"
#include "core/links/browser_use/executor_steps.h"
#include "core/links/browser_use/page_actions.h"
#include "core/links/browser_use/tab_registry.h"
#include "core/links/browser_use/tool_names.h"
#include "core/links/policy/policy.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>

namespace mirvane::core {

namespace codec = base::codec;

// Suspends the coroutine without blocking its thread. Zero or less returns at once, which lets
// callers pass 0 for "no wait".
asio::awaitable<void> browser_sleep(std::chrono::milliseconds d) {
  if (d.count() <= 0) co_return;
  asio::steady_timer t(co_await asio::this_coro::executor, d);
  co_await t.async_wait(asio::use_awaitable);
}

// The pointer leads into `args` and is good only while that value lives unchanged. A member of
// another type counts as absent.
const std::string* arg_string(const codec::Value& args, std::string_view key) {
  const codec::Value* v = args.is_object() ? args.find(key) : nullptr;
  return v && v->is_string() ? &v->as_string() : nullptr;
}

// Accepts the three JSON number forms; a number written as text, such as "5", gives none. Integers
// beyond 2^53 may lose their last digits in the double.
std::optional<double> arg_number(const codec::Value& args, std::string_view key) {
  const codec::Value* v = args.is_object() ? args.find(key) : nullptr;
  if (!v) return std::nullopt;
  if (v->is_u64()) return static_cast<double>(v->as_u64());
  if (v->is_i64()) return static_cast<double>(v->as_i64());
  if (v->is_f64()) return v->as_f64();
  return std::nullopt;
}

// Only a JSON true counts; 1 and "true" are read as false.
bool arg_true(const codec::Value& args, std::string_view key) {
  const codec::Value* v = args.is_object() ? args.find(key) : nullptr;
  return v && v->is_bool() && v->as_bool();
}

// Makes a quoted and escaped literal, so that caller text can stand inside a script as data. The
// text a"b comes out as "a\"b" and cannot end the string early.
std::string json_literal(std::string_view text) {
  std::string out;
  codec::append_json_string(out, text);
  return out;
}

// An empty origin passes, since there is no site to compare with the policy.
asio::awaitable<base::Status> check_page_origin(const CdpPage& page, std::string_view origin) {
  if (origin.empty() || !automation_site_blocked(origin)) co_return base::ok_status();
  // The page was sent to a blocked site (a redirect, a click, a script);
  // the browser refused to load it, and it is taken off its address before
  // the tool answers.
  auto left = co_await cdp_navigate(std::nullopt, page, "about:blank");
  (void)left;
  // The result of leaving the page is dropped on purpose of the answer: the caller gets the
  // refusal whether or not that navigation worked.
  co_return base::Error(site_blocked_message(origin));
}

// Gives an empty string for text that does not parse and for addresses without a scheme and host
// origin, such as about:blank. check_page_origin lets those through.
std::string origin_of(std::string_view url) {
  auto parsed = base::WebUrl::parse(url);
  if (!parsed.ok() || !parsed->has_tuple_origin()) return {};
  return parsed->origin();
}

asio::awaitable<base::Status> check_page_address(const CdpPage& page) {
  // The page's address as the browser keeps it: for a load the browser
  // refused, the refused address, where the document is an error page.
  codec::Value params = codec::Value::object();
  params.set("targetId", codec::Value(page.target_id));
  auto info = co_await page.browser->call("Target.getTargetInfo", std::move(params), std::chrono::seconds(20));
  // When the browser cannot be asked, the address is unknown, so the error goes up and the tool
  // does not go on.
  if (!info.ok()) co_return std::move(info).error();
  const codec::Value* target = info->find("targetInfo");
  const std::string* url = target ? arg_string(*target, "url") : nullptr;
  // A reply without an address leaves nothing to check and counts as allowed.
  if (!url) co_return base::ok_status();
  auto checked = co_await check_page_origin(page, origin_of(*url));
  co_return checked;
}

// Gives the tab's id together with its page. The check comes before the tool touches the page,
// because the page may have moved, or its site may have been blocked, since the last call.
// tool_navigate picks its tab without this check, so a tab at a blocked address can still be sent
// elsewhere.
asio::awaitable<base::Result<std::pair<uint64_t, CdpPage>>> select_page_to_act(const codec::Value& args) {
  auto tab = co_await select_headless_tab(args);
  if (!tab.ok()) co_return std::move(tab).error();
  auto allowed = co_await check_page_address(tab->second);
  if (!allowed.ok()) co_return std::move(allowed).error();
  co_return std::move(*tab);
}

// The usual last part of a tool: it takes the snapshot, adds `done`, checks the address and only
// then updates the registry. `screenshot` set to true in the arguments asks for a picture as well.
asio::awaitable<base::Result<codec::Value>> closing_snapshot(uint64_t tab_id, const CdpPage& page,
                                                             const codec::Value& args, std::optional<std::string> done) {
  auto snap = co_await page_snapshot(page, tab_id, arg_true(args, "screenshot"));
  if (!snap.ok()) co_return std::move(snap).error();
  // A page that broke the snapshot (its own JSON.stringify) gives no object
  // to carry `done`: the value comes back as it is.
  if (done && snap->is_object()) snap->set("done", codec::Value(std::move(*done)));
  // Checked before the tab takes the snapshot's address and title, so the
  // tab list never shows a blocked page.
  auto allowed = co_await check_page_address(page);
  // The snapshot already taken is thrown away here, so content from a blocked site does not reach
  // the caller.
  if (!allowed.ok()) co_return std::move(allowed).error();
  co_await refresh_headless_tab(tab_id, *snap);
  co_return std::move(*snap);
}

namespace {

// A list even for a single picture. The data is passed on just as cdp_screenshot returned it.
codec::Value image_list(std::string png) {
  codec::Value image = codec::Value::object();
  image.set("mime_type", codec::Value("image/png"));
  image.set("data", codec::Value(std::move(png)));
  codec::Value images = codec::Value::array();
  images.push_back(std::move(image));
  return images;
}

// Answers from the registry alone and asks no page, so an address or title is as old as the tab's
// last update. The lock is held for the whole loop, because another call could otherwise add or
// erase tabs under the iteration.
asio::awaitable<base::Result<codec::Value>> tool_tabs() {
  auto& reg = headless_tab_registry();
  auto guard = co_await reg.mutex.lock();
  codec::Value tabs = codec::Value::array();
  for (const auto& [id, tab] : reg.tabs) {
    codec::Value t = codec::Value::object();
    t.set("tab_id", codec::Value(id));
    // A tab on a site blocked since it was last looked at shows neither
    // its address nor its title.
    const bool blocked = automation_site_blocked(origin_of(tab.url));
    t.set("url", codec::Value(blocked ? std::string() : tab.url));
    t.set("title", codec::Value(blocked ? std::string() : tab.title));
    if (blocked) t.set("blocked", codec::Value(true));
    tabs.push_back(std::move(t));
  }
  codec::Value out = codec::Value::object();
  out.set("tabs", std::move(tabs));
  co_return out;
}

// The address is checked before the page is made, so a refused one leaves no empty tab behind. A
// missing `url` is passed on as an empty string.
asio::awaitable<base::Result<codec::Value>> tool_open(std::shared_ptr<CdpPipe> browser, const codec::Value& args) {
  const std::string* raw = arg_string(args, "url");
  auto url = normalize_browser_url(raw ? *raw : std::string());
  if (!url.ok()) co_return std::move(url).error();
  auto target = co_await browser_new_page(browser);
  if (!target.ok()) co_return std::move(target).error();
  uint64_t tab_id;
  {
    // The block ends the lock before the page loads; otherwise a slow site would hold up every
    // other call that needs the registry.
    auto& reg = headless_tab_registry();
    auto guard = co_await reg.mutex.lock();
    // The counter is not reset when browser_tool_execute clears the tabs, so an id from an earlier
    // browser does not come to mean a new tab.
    tab_id = reg.next_tab_id++;
    // Entered before the navigation with the requested address and no title; closing_snapshot
    // brings in what the page really shows.
    reg.tabs[tab_id] = HeadlessTab{*target, *url, "", tab_id};
  }
  const CdpPage page{browser, *target};
  auto identity = co_await headless_user_agent_override(browser);
  auto nav = co_await cdp_navigate(std::move(identity), page, *url);
  if (!nav.ok()) co_return std::move(nav).error();
  auto snap = co_await closing_snapshot(tab_id, page, args);
  co_return snap;
}

asio::awaitable<base::Result<codec::Value>> tool_navigate(std::shared_ptr<CdpPipe> browser, const codec::Value& args) {
  auto tab = co_await select_headless_tab(args);
  if (!tab.ok()) co_return std::move(tab).error();
  const std::string* raw = arg_string(args, "url");
  auto url = normalize_browser_url(raw ? *raw : std::string());
  if (!url.ok()) co_return std::move(url).error();
  auto identity = co_await headless_user_agent_override(std::move(browser));
  auto nav = co_await cdp_navigate(std::move(identity), tab->second, *url);
  if (!nav.ok()) co_return std::move(nav).error();
  auto snap = co_await closing_snapshot(tab->first, tab->second, args);
  co_return snap;
}

asio::awaitable<base::Result<codec::Value>> tool_wait(const codec::Value& args) {
  auto tab = co_await select_page_to_act(args);
  if (!tab.ok()) co_return std::move(tab).error();
  // One second by default and thirty at most, so 60000 becomes 30000.
  uint64_t ms = std::min<uint64_t>(arg_u64(args, "ms").value_or(1000), 30000);
  const std::string* text = arg_string(args, "text");
  if (text && !text->empty()) {
    // Waiting for text gets at least five seconds: `ms` of 2000 still allows 5000, while 8000
    // stays 8000. Without `text`, 2000 means just two seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max<uint64_t>(ms, 5000));
    // The test on document.body covers a page that has no body yet. The search is case-sensitive
    // and looks at the rendered text.
    const std::string expression =
        "Boolean(document.body && document.body.innerText.includes(" + json_literal(*text) + "))";
    for (;;) {
      auto found = co_await cdp_evaluate(tab->second, expression);
      if (!found.ok()) co_return std::move(found).error();
      if (found->is_bool() && found->as_bool()) break;
      // Running out of time is no error. The tool goes on to its snapshot, and the caller sees
      // there whether the text came. The test stands after the evaluation, so the page is looked
      // at at least once.
      if (std::chrono::steady_clock::now() >= deadline) break;
      co_await browser_sleep(std::chrono::milliseconds(250));
    }
  } else {
    co_await browser_sleep(std::chrono::milliseconds(ms));
  }
  auto snap = co_await closing_snapshot(tab->first, tab->second, args);
  co_return snap;
}

asio::awaitable<base::Result<codec::Value>> tool_eval(const codec::Value& args) {
  const std::string* expression = arg_string(args, "expression");
  // `script` is a second name for `expression` and is used only when the first is absent or not a
  // string.
  if (!expression) expression = arg_string(args, "script");
  auto tab = co_await select_page_to_act(args);
  if (!tab.ok()) co_return std::move(tab).error();
  // Stands after the choice of tab, so a missing or blocked tab is reported ahead of a missing
  // expression.
  if (!expression) co_return base::Error("`expression` is required for eval");
  auto value = co_await cdp_evaluate(tab->second, *expression);
  if (!value.ok()) co_return std::move(value).error();
  codec::Value out = codec::Value::object();
  out.set("tab_id", codec::Value(tab->first));
  out.set("value", std::move(*value));
  co_return out;
}

asio::awaitable<base::Result<codec::Value>> tool_screenshot(const codec::Value& args) {
  auto tab = co_await select_page_to_act(args);
  if (!tab.ok()) co_return std::move(tab).error();
  auto png = co_await cdp_screenshot(tab->second);
  if (!png.ok()) co_return std::move(png).error();
  // Asks for both values in one evaluation, so address and title belong to the same moment.
  auto info = co_await cdp_evaluate(tab->second, "JSON.stringify({url: location.href, title: document.title})");
  if (!info.ok()) co_return std::move(info).error();
  // If the page's answer does not parse, the fallback value has no members and both fields come
  // out empty. The two pointers below lead into `parsed`, which has to outlive them.
  codec::Value parsed = parse_page_json(*info, codec::Value());
  const std::string* url = arg_string(parsed, "url");
  const std::string* title = arg_string(parsed, "title");
  // Checked after the picture is taken, so a page that moved to a blocked site in the meantime
  // gives a refusal and not its image.
  auto allowed = co_await check_page_address(tab->second);
  if (!allowed.ok()) co_return std::move(allowed).error();
  codec::Value out = codec::Value::object();
  out.set("tab_id", codec::Value(tab->first));
  out.set("url", codec::Value(url ? *url : std::string()));
  out.set("title", codec::Value(title ? *title : std::string()));
  out.set("images", image_list(std::move(*png)));
  co_return out;
}

// Takes the tab out of the registry first and closes it in the browser afterwards, so no other
// call can pick the tab while it is going away.
asio::awaitable<base::Result<codec::Value>> tool_close(std::shared_ptr<CdpPipe> browser, const codec::Value& args) {
  auto id = co_await resolve_headless_tab_id(args);
  if (!id.ok()) co_return std::move(id).error();
  std::optional<HeadlessTab> removed;
  {
    auto& reg = headless_tab_registry();
    auto guard = co_await reg.mutex.lock();
    if (auto it = reg.tabs.find(*id); it != reg.tabs.end()) {
      // Moved out so that the target id is still at hand after the entry is erased and the lock
      // released.
      removed = std::move(it->second);
      reg.tabs.erase(it);
    }
  }
  // The id was resolved before the lock was taken; if two calls close the same tab, the later one
  // ends here.
  if (!removed) co_return base::Error(fmt::format("no_tab: headless tab {} not found", *id));
  co_await browser_close_target(std::move(browser), removed->target_id);
  codec::Value out = codec::Value::object();
  out.set("closed", codec::Value(*id));
  co_return out;
}

// Expects full tool names, as browser_tool_for_action gives them. browser_steps has no branch
// because the dispatcher splits a batch into single calls. A new tool that works on an existing
// page needs an entry in acts_on_a_page too.
asio::awaitable<base::Result<codec::Value>> run_tool(std::shared_ptr<CdpPipe> browser, const std::string& tool,
                                                    const codec::Value& args) {
  if (tool == "browser_tabs") {
    auto r = co_await tool_tabs();
    co_return r;
  }
  if (tool == "browser_open") {
    auto r = co_await tool_open(browser, args);
    co_return r;
  }
  if (tool == "browser_navigate") {
    auto r = co_await tool_navigate(browser, args);
    co_return r;
  }
  if (tool == "browser_wait") {
    auto r = co_await tool_wait(args);
    co_return r;
  }
  if (tool == "browser_eval") {
    auto r = co_await tool_eval(args);
    co_return r;
  }
  if (tool == "browser_screenshot") {
    auto r = co_await tool_screenshot(args);
    co_return r;
  }
  if (tool == "browser_close") {
    auto r = co_await tool_close(browser, args);
    co_return r;
  }
  if (tool == "browser_snapshot") {
    auto r = co_await tool_snapshot(args);
    co_return r;
  }
  if (tool == "browser_read") {
    auto r = co_await tool_read(args);
    co_return r;
  }
  if (tool == "browser_click") {
    auto r = co_await tool_click(args);
    co_return r;
  }
  if (tool == "browser_type") {
    auto r = co_await tool_type(args);
    co_return r;
  }
  if (tool == "browser_key") {
    auto r = co_await tool_key(args);
    co_return r;
  }
  if (tool == "browser_scroll") {
    auto r = co_await tool_scroll(args);
    co_return r;
  }
  if (tool == "browser_select") {
    auto r = co_await tool_select(args);
    co_return r;
  }
  co_return base::Error(fmt::format("unsupported headless browser tool `{}`", tool));
}

// The tools that work on the page that is there (the newest unless
// `tab_id` names another), rather than sending it somewhere.
bool acts_on_a_page(std::string_view tool) {
  // Tabs, open, navigate and close are left out. A page tool missing from this list would report
  // its own failure when its page has left for a blocked site, and not the refusal.
  for (std::string_view page_tool : {"browser_wait", "browser_eval", "browser_screenshot", "browser_snapshot",
                                     "browser_read", "browser_click", "browser_type", "browser_key",
                                     "browser_scroll", "browser_select"})
    if (tool == page_tool) return true;
  return false;
}

}  // namespace

asio::awaitable<base::Result<codec::Value>> browser_tool_execute(std::string tool, codec::Value args) {
  auto browser = co_await ensure_headless_browser();
  if (!browser.ok()) co_return std::move(browser).error();
  {
    auto& reg = headless_tab_registry();
    auto guard = co_await reg.mutex.lock();
    // Another browser instance knows none of the old targets, so the tabs go before any tool can
    // choose one. This must stay ahead of run_tool.
    if (reg.browser != *browser) {
      reg.tabs.clear();
      reg.browser = *browser;
    }
  }
  auto r = co_await run_tool(*browser, tool, args);
  // A success, a tool that does not act on a page and a refusal already given are final; the rest
  // get one more look at the address.
  if (r.ok() || !acts_on_a_page(tool) || r.error().message().starts_with("site_blocked:")) co_return r;
  // A page that left for a blocked site while the tool ran (an element
  // gone with it, say): the refusal is the answer.
  auto tab = co_await select_headless_tab(args);
  // With no tab left to ask about, the tool's first error is the more useful answer.
  if (!tab.ok()) co_return r;
  auto allowed = co_await check_page_address(tab->second);
  // Only a refusal replaces the tool's error. If the check fails for another reason, such as a
  // lost connection, the first error stands.
  if (!allowed.ok() && allowed.error().message().starts_with("site_blocked:")) co_return std::move(allowed).error();
  co_return r;
}

}  // namespace mirvane::core
