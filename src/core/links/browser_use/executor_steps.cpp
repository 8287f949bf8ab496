/*
 * Holds the page tools for looking, reading, clicking, typing, pressing keys, scrolling and
 * selecting. Each starts with select_page_to_act, so a blocked page is refused before anything is
 * done to it. Those that change the page then act by script or by browser input and end in
 * finish_action, which waits a little and returns a fresh snapshot with a `done` text. Scripts
 * report their own failures as strings that start with "ERR:", which page_error turns into errors.
 */
#include "core/links/browser_use/executor_steps.h"

#include "base/net/asio_names.h"
#include "base/utf8.h"
#include "core/links/browser_use/cdp_channel.h"
#include "core/links/browser_use/page_actions.h"
#include "core/links/browser_use/tab_registry.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

// Counted in characters, not bytes, like `offset` and `total_chars` in tool_read.
constexpr size_t kReadChunk = 8000;

// Used for the `done` texts only; the page gets the unrounded numbers. Halves go away from zero,
// so 2.5 reads as 3 and -2.5 as -3.
long long rounded(double v) { return static_cast<long long>(std::round(v)); }

// The script's ERR: reply as the tool's failure; none for any other reply.
std::optional<base::Error> page_error(const codec::Value& reply, std::string_view suffix) {
  // The prefix is four characters long, hence the 4 below; the scripts here and this test have to
  // agree on it.
  if (!reply.is_string() || !reply.as_string().starts_with("ERR:")) return std::nullopt;
  return base::Error(reply.as_string().substr(4) + std::string(suffix));
}

constexpr std::string_view kRunSnapshotAgain = " \u2014 run snapshot again";

// A piece of script that binds `el` for the code after it. It contains a return, so it works only
// inside a function, which is why the callers wrap it in (() => { ... })(). The number is the only
// thing put in, so no caller text enters the script here.
std::string find_element(uint64_t n) {
  return fmt::format("const el = document.querySelector('[data-mirvane-ref=\"{0}\"]');"
                     "if (!el) return 'ERR:element [{0}] not found';",
                     n);
}

// The wait gives the page time to react, so that the snapshot shows the result of the action and
// not the state before it.
asio::awaitable<base::Result<codec::Value>> finish_action(uint64_t tab_id, const CdpPage& page,
                                                          const codec::Value& args, std::chrono::milliseconds wait,
                                                          std::string done) {
  co_await browser_sleep(wait);
  auto snap = co_await closing_snapshot(tab_id, page, args, std::move(done));
  co_return snap;
}

// The text goes in as a single insertion, not as one key press per character, and lands wherever
// the focus is. Callers must therefore set the focus first.
std::vector<CdpCommand> type_commands(const std::string& text, bool submit) {
  std::vector<CdpCommand> commands;
  codec::Value insert = codec::Value::object();
  insert.set("text", codec::Value(text));
  commands.push_back({"Input.insertText", std::move(insert)});
  // Enter follows as a key press of its own, after the text. The key-down carries "\r" so that it
  // acts as typed input and can submit a form; the key-up carries no text.
  if (submit) {
    codec::Value down = codec::Value::object();
    down.set("type", "keyDown");
    down.set("key", "Enter");
    down.set("code", "Enter");
    down.set("windowsVirtualKeyCode", codec::Value(13));
    down.set("text", "\r");
    commands.push_back({"Input.dispatchKeyEvent", std::move(down)});
    codec::Value up = codec::Value::object();
    up.set("type", "keyUp");
    up.set("key", "Enter");
    up.set("code", "Enter");
    up.set("windowsVirtualKeyCode", codec::Value(13));
    commands.push_back({"Input.dispatchKeyEvent", std::move(up)});
  }
  return commands;
}

}  // namespace

// Writes the number without an exponent and with a point whatever the locale, in the fewest digits
// that read back as the same value: 600 gives "600" and 0.5 gives "0.5".
std::string plain_number(double v) {
  // Roomy enough for fixed notation, where the largest double takes 309 digits.
  char buf[512];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buf, end);
}

asio::awaitable<base::Result<codec::Value>> tool_snapshot(const codec::Value& args) {
  auto tab = co_await select_page_to_act(args);
  if (!tab.ok()) co_return std::move(tab).error();
  auto snap = co_await closing_snapshot(tab->first, tab->second, args);
  co_return snap;
}

// Returns a window of the page's text. For 20000 characters, offset 0 gives the first 8000 with
// `has_more` true, and offset 16000 gives the last 4000 with `has_more` false. The text is fetched
// anew on each call, so a page that changes in between can shift the positions.
asio::awaitable<base::Result<codec::Value>> tool_read(const codec::Value& args) {
  auto tab = co_await select_page_to_act(args);
  if (!tab.ok()) co_return std::move(tab).error();
  const uint64_t offset = arg_u64(args, "offset").value_or(0);
  auto value = co_await cdp_evaluate(
      tab->second,
      "JSON.stringify({url: location.href, title: document.title, text: (document.body && document.body.innerText) || ''})");
  if (!value.ok()) co_return std::move(value).error();
  codec::Value page = parse_page_json(*value, codec::Value());
  const std::string* text = arg_string(page, "text");
  const std::string* url = arg_string(page, "url");
  const std::string* title = arg_string(page, "title");
  // Positions count Unicode scalar values.
  std::string_view all = text ? std::string_view(*text) : std::string_view();
  // The byte position at which each character starts, so a cut never falls inside one. For "aé"
  // that is 0 and 1: two characters in three bytes.
  std::vector<size_t> starts;
  for (size_t i = 0; i < all.size();) {
    starts.push_back(i);
    char32_t c = 0;
    size_t n = base::utf8_decode_at(all, i, c);
    // A byte that cannot be decoded counts as one position; without the step of 1 the loop would
    // stand still.
    i += n == 0 ? 1 : n;
  }
  const uint64_t total = starts.size();
  std::string chunk;
  // An offset at or past the end gives an empty text, not an error.
  if (offset < total) {
    size_t from = starts[offset];
    // The last window has no start entry after it and runs to the end of the text.
    size_t to = offset + kReadChunk < total ? starts[offset + kReadChunk] : all.size();
    chunk = std::string(all.substr(from, to - from));
  }
  codec::Value out = codec::Value::object();
  out.set("tab_id", codec::Value(tab->first));
  out.set("url", codec::Value(url ? *url : std::string()));
  out.set("title", codec::Value(title ? *title : std::string()));
  out.set("text", codec::Value(std::move(chunk)));
  out.set("offset", codec::Value(offset));
  out.set("total_chars", codec::Value(total));
  out.set("has_more", codec::Value(offset + kReadChunk < total));
  co_return out;
}

// `element` wins over coordinates when both are given.
asio::awaitable<base::Result<codec::Value>> tool_click(const codec::Value& args) {
  auto tab = co_await select_page_to_act(args);
  if (!tab.ok()) co_return std::move(tab).error();
  std::string done;
  if (auto n = arg_u64(args, "element")) {
    // The click is made by script on the element itself, so it does not depend on what lies at
    // that place on the screen. Scrolling and focus come first, as they would for a user.
    const std::string script = "(() => {" + find_element(*n) +
                               "el.scrollIntoView({block:'center'}); el.focus(); el.click();"
                               "return 'clicked [" + std::to_string(*n) +
                               "] ' + (el.tagName ? el.tagName.toLowerCase() : ''); })()";
    auto reply = co_await cdp_evaluate(tab->second, script);
    if (!reply.ok()) co_return std::move(reply).error();
    if (auto err = page_error(*reply, kRunSnapshotAgain)) co_return std::move(*err);
    // On success the script's own string, such as "clicked [12] button", becomes the `done` text.
    done = reply->is_string() ? reply->as_string() : std::string();
  } else if (auto x = arg_number(args, "x"), y = arg_number(args, "y"); x && y) {
    // Reached only with both coordinates; `x` alone ends in the error below.
    auto clicked = co_await cdp_click(tab->second, *x, *y);
    if (!clicked.ok()) co_return std::move(clicked).error();
    done = fmt::format("clicked ({}, {})", rounded(*x), rounded(*y));
  } else {
    co_return base::Error("`element` or `x`/`y` is required for click");
  }
  auto r = co_await finish_action(tab->first, tab->second, args, std::chrono::milliseconds(250), std::move(done));
  co_return r;
}

asio::awaitable<base::Result<codec::Value>> tool_type(const codec::Value& args) {
  auto tab = co_await select_page_to_act(args);
  if (!tab.ok()) co_return std::move(tab).error();
  const std::string* text = arg_string(args, "text");
  if (!text) co_return base::Error("`text` is required");
  const bool clear = arg_true(args, "clear");
  const bool submit = arg_true(args, "submit");
  // Without `element` the text goes to whatever has the focus already, and `clear` has no effect,
  // because only this script reads it.
  if (auto n = arg_u64(args, "element")) {
    // Clearing is skipped for elements without a value. Setting the value by script raises no
    // event, so `input` is sent by hand for pages that keep their own copy of the field.
    const std::string script =
        "(() => {" + find_element(*n) + "el.scrollIntoView({block:'center'}); el.focus();" +
        "if (" + (clear ? "true" : "false") +
        " && 'value' in el) { el.value = ''; el.dispatchEvent(new Event('input', {bubbles: true})); }"
        "return 'ok'; })()";
    auto reply = co_await cdp_evaluate(tab->second, script);
    if (!reply.ok()) co_return std::move(reply).error();
    if (auto err = page_error(*reply, kRunSnapshotAgain)) co_return std::move(*err);
  }
  auto commands = type_commands(*text, submit);
  auto sent = co_await cdp_run_commands(tab->second, std::move(commands));
  if (!sent.ok()) co_return std::move(sent).error();
  // Counts characters for the `done` text, so "é" is one although it takes two bytes.
  size_t chars = 0;
  for (size_t i = 0; i < text->size();) {
    char32_t c = 0;
    size_t n = base::utf8_decode_at(*text, i, c);
    i += n == 0 ? 1 : n;
    ++chars;
  }
  auto r = co_await finish_action(tab->first, tab->second, args, std::chrono::milliseconds(200),
                                  fmt::format("typed {} chars", chars));
  co_return r;
}

asio::awaitable<base::Result<codec::Value>> tool_key(const codec::Value& args) {
  auto tab = co_await select_page_to_act(args);
  if (!tab.ok()) co_return std::move(tab).error();
  const std::string* key = arg_string(args, "key");
  if (!key) co_return base::Error("`key` is required");
  // The key name is passed on as given; cdp_press_key decides which names it accepts.
  auto pressed = co_await cdp_press_key(tab->second, *key);
  if (!pressed.ok()) co_return std::move(pressed).error();
  auto r = co_await finish_action(tab->first, tab->second, args, std::chrono::milliseconds(150), "pressed " + *key);
  co_return r;
}

asio::awaitable<base::Result<codec::Value>> tool_scroll(const codec::Value& args) {
  auto tab = co_await select_page_to_act(args);
  if (!tab.ok()) co_return std::move(tab).error();
  double dy;
  // An explicit `dy` makes `direction` and `amount` irrelevant.
  if (auto given = arg_number(args, "dy")) {
    dy = *given;
  } else {
    const double amount = arg_number(args, "amount").value_or(600);
    const std::string* direction = arg_string(args, "direction");
    // Only "up" turns the sign: `amount` 300 with "up" gives -300, and any other direction, or
    // none, scrolls down.
    dy = direction && *direction == "up" ? -amount : amount;
  }
  const double dx = arg_number(args, "dx").value_or(0);
  // scrollBy has no result of its own, so the closing 'ok' gives the script a value. The reply is
  // looked at only for failure.
  auto reply = co_await cdp_evaluate(
      tab->second, fmt::format("window.scrollBy({}, {}); 'ok'", plain_number(dx), plain_number(dy)));
  if (!reply.ok()) co_return std::move(reply).error();
  auto r = co_await finish_action(tab->first, tab->second, args, std::chrono::milliseconds(150),
                                  fmt::format("scrolled ({}, {})", rounded(dx), rounded(dy)));
  co_return r;
}

asio::awaitable<base::Result<codec::Value>> tool_select(const codec::Value& args) {
  auto tab = co_await select_page_to_act(args);
  if (!tab.ok()) co_return std::move(tab).error();
  auto n = arg_u64(args, "element");
  if (!n) co_return base::Error("`element` is required");
  const std::string* wanted = arg_string(args, "value");
  // Both names feed the same comparison, so a visible label passed as `value` is found too.
  if (!wanted) wanted = arg_string(args, "label");
  if (!wanted) co_return base::Error("`value` or `label` is required");
  // The first option whose value or trimmed text matches is taken. An element without options
  // gives an empty list and so "option not found". The `change` event is sent by hand because
  // setting the value by script raises none.
  const std::string script =
      "(() => {" + find_element(*n) + "const v = " + json_literal(*wanted) + ";" +
      "for (const o of Array.from(el.options || [])) {"
      "if (o.value === v || (o.textContent || '').trim() === v) {"
      "el.value = o.value; el.dispatchEvent(new Event('change', {bubbles: true}));"
      "return 'selected ' + o.value; } }"
      "return 'ERR:option not found'; })()";
  auto reply = co_await cdp_evaluate(tab->second, script);
  if (!reply.ok()) co_return std::move(reply).error();
  // The hint to run the snapshot again is left off, since this reply may also mean that the option
  // is missing, which a new snapshot would not mend.
  if (auto err = page_error(*reply, "")) co_return std::move(*err);
  std::string done = reply->is_string() ? reply->as_string() : std::string("selected");
  // No wait is needed for the page's own `change` handlers: dispatchEvent runs them before the
  // script returns.
  auto r = co_await finish_action(tab->first, tab->second, args, std::chrono::milliseconds(0), std::move(done));
  co_return r;
}

}  // namespace mirvane::core
