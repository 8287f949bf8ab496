/*
 * Turns one browser tool request into a call on the user's browser or on the headless one.
 * browser_use_dispatch resolves the tool name, reads the switches, picks a route with
 * browser_route, brings the element argument into one form and then runs either a single tool or a
 * batch. In a batch, run_steps sends its steps one after another through the same run_tool and
 * carries the current tab from step to step. The shared tail then adds the route to an object
 * reply and handles its images, so both paths answer in the same shape.
 */
#include "core/links/browser_use/dispatch.h"

#include "base/utf8.h"
#include "core/links/agents/automation_mcp.h"
#include "core/links/automation/result_images.h"
#include "core/links/browser_bridge/bridge_state.h"
#include "core/links/browser_use/browser_gate.h"
#include "core/links/browser_use/executor.h"
#include "core/links/browser_use/tab_registry.h"
#include "core/links/browser_use/tool_names.h"
#include "core/model/i18n/i18n.h"
#include "core/model/json_member.h"

#include <fmt/format.h>

#include <charconv>
#include <optional>
#include <vector>

namespace mirvane::core {

namespace codec = base::codec;
using Reply = base::Result<codec::Value>;

namespace {

// The error text in run_steps spells out 20 by hand, and the batch test builds 21 steps, so all
// three change together.
constexpr size_t kMaxSteps = 20;

// Reads the whole text or nothing: std::from_chars takes no leading plus, so one is removed first,
// and text left over after the digits means no number. "+12" gives 12; "12a", "-3", "+" and
// 18446744073709551616 (one past the largest uint64_t) give none.
std::optional<uint64_t> unsigned_decimal(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

// Strips brackets in any mix and number from both ends, so "[[+12]]" becomes "+12". White space
// inside the brackets stays, which is why "[ 12 ]" does not read as a number later.
std::string_view trim_square_brackets(std::string_view text) {
  while (!text.empty() && (text.front() == '[' || text.front() == ']')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '[' || text.back() == ']')) text.remove_suffix(1);
  return text;
}

// One tool on the route: the user's browser through the gate, else the
// headless browser.
boost::asio::awaitable<Reply> run_tool(std::string_view route, std::string_view tool, codec::Value args,
                                       const std::string& session) {
  std::string name(tool);
  // Only the gate is given the session; the headless call has no such argument, so headless tabs
  // are not kept apart by session.
  if (route == "user") {
    std::string who = session;
    auto r = co_await browser_use_gate(std::move(name), std::move(args), std::move(who));
    co_return r;
  }
  auto r = co_await browser_tool_execute(std::move(name), std::move(args));
  co_return r;
}

boost::asio::awaitable<Reply> run_steps(std::string_view route, const codec::Value& args,
                                        const std::string& session) {
  const codec::Value* steps = args.find("steps");
  if (!steps || !steps->is_array())
    co_return base::Error(i18n_translate_owned("`steps` must be a JSON array of browser actions"));
  if (steps->as_array().empty()) co_return base::Error(i18n_translate_owned("`steps` array must not be empty"));
  if (steps->as_array().size() > kMaxSteps)
    co_return base::Error(i18n_translate_owned("`steps` supports at most 20 actions per call"));
  // The batch's own `tab_id` is where the steps start; without one, the first step leaves the
  // choice of tab to its tool.
  std::optional<uint64_t> current_tab = arg_u64(args, "tab_id");
  std::vector<std::string> done;
  codec::Value last;
  size_t i = 0;
  // Steps are checked as they are reached, so a malformed step #2 is reported after #0 and #1 have
  // already acted on the page.
  for (const codec::Value& element : steps->as_array()) {
    if (!element.is_object())
      co_return base::Error(fmt::format("step #{} must be a JSON object with an `action` field", i));
    // A copy, because the batch is const and the step is changed: `action` is taken out, and a tab
    // and an element may be put in.
    codec::Value step = element;
    std::optional<codec::Value> action = take_json_member(step, "action");
    if (!action || !action->is_string()) co_return base::Error(fmt::format("step #{} is missing `action`", i));
    auto tool = browser_tool_for_action(action->as_string());
    if (!tool.ok()) co_return std::move(tool).error();
    // Keeps a batch one level deep, so the step limit cannot be multiplied by nesting.
    if (*tool == "browser_steps") co_return base::Error(i18n_translate_owned("nested `steps` actions are not supported"));
    // A step's own `tab_id` wins over the carried one. Listing tabs and opening a new one do not
    // act on an existing tab, so they get none.
    if (*tool != "browser_tabs" && *tool != "browser_open" && current_tab && !step.find("tab_id"))
      step.set("tab_id", codec::Value(*current_tab));
    // The call in browser_use_dispatch touches only the outer object, so each step needs its own.
    normalize_browser_element_arg(step);
    auto result = co_await run_tool(route, *tool, std::move(step), session);
    // The first failure ends the batch and is its whole answer; the texts gathered in `done` go
    // with it.
    if (!result.ok()) co_return result;
    // If "open" answers with tab 3, a following "click" without a `tab_id` goes to tab 3.
    if (auto tab = arg_u64(*result, "tab_id")) current_tab = tab;
    // The closed tab must not be handed to later steps, which go back to the tool's own choice
    // until a reply names a tab again.
    if (*tool == "browser_close") current_tab.reset();
    const codec::Value* said = result->is_object() ? result->find("done") : nullptr;
    // The tool's own account, such as "typed 5 chars", is preferred; a reply without one is listed
    // by its action name.
    done.push_back(said && said->is_string() ? said->as_string() : action->as_string());
    last = std::move(*result);
    ++i;
  }
  // Only the last step's reply is returned, with the texts of all steps in order. A last reply
  // that is not an object cannot carry the list and comes back as it is.
  if (last.is_object()) {
    codec::Value list = codec::Value::array();
    for (auto& d : done) list.push_back(codec::Value(std::move(d)));
    last.set("steps_done", std::move(list));
  }
  co_return last;
}

}  // namespace

// The views returned on success point at string literals, so they stay valid after the arguments
// are gone.
base::Result<std::string_view> browser_route(std::string_view mode, std::string_view tool,
                                             bool extension_connected, bool browser_use_on,
                                             bool headless_on) {
  const auto headless_off = [] {
    return base::Error(i18n_translate_owned(
        "headless_browser_disabled: Headless Browser is turned off on this device. Enable it in Settings → "
        "Automation or run `mirvane browser enable-headless`."));
  };
  const auto use_off = [] {
    return base::Error(i18n_translate_owned(
        "browser_use_disabled: Browser Use is turned off. Enable it in Settings → Automation or run "
        "`mirvane browser enable`."));
  };
  mode = base::trim_unicode_space(mode);
  if (mode == "headless") {
    if (!headless_on) return headless_off();
    return std::string_view("headless");
  }
  // An explicit "user" never falls back to the headless browser, even when that is on.
  if (mode == "user") {
    if (!extension_connected)
      return base::Error(i18n_translate_owned(
          "extension_not_connected: Mirvane Browser Extension is not connected. Install the extension in "
          "Chrome and check Settings → Automation."));
    if (!browser_use_on) return use_off();
    return std::string_view("user");
  }
  // The comparison is exact after trimming: " auto " passes, "Auto" is refused.
  if (mode != "auto" && !mode.empty())
    return base::Error(fmt::format("unknown browser mode `{}` (expected: auto, user, headless)", mode));
  // In auto mode eval goes to the headless browser or nowhere, even with the extension connected,
  // so this must come before the general choice below.
  if (tool == "browser_eval") {
    if (headless_on) return std::string_view("headless");
    return base::Error(i18n_translate_owned(
        "headless_browser_disabled: `browser_eval` requires Headless Browser. Enable it in Settings → "
        "Automation or run `mirvane browser enable-headless`."));
  }
  if (!extension_connected) {
    if (headless_on) return std::string_view("headless");
    return base::Error(i18n_translate_owned(
        "extension_not_connected: Mirvane Browser Extension is not installed or connected. Install the "
        "extension in Chrome (Settings → Automation) or enable Headless Browser (`mirvane browser "
        "enable-headless`)."));
  }
  // The user's browser comes first. With the extension connected, Browser Use off and Headless
  // Browser on, the call goes headless instead of failing.
  if (browser_use_on) return std::string_view("user");
  if (headless_on) return std::string_view("headless");
  return use_off();
}

void normalize_browser_element_arg(codec::Value& args) {
  // An `element` already there wins, and `ref` and `target` are then left in place.
  if (!args.is_object() || args.find("element")) return;
  std::optional<codec::Value> taken = take_json_member(args, "ref");
  if (!taken) taken = take_json_member(args, "target");
  if (!taken) return;
  if (taken->is_string()) {
    if (auto n = unsigned_decimal(trim_square_brackets(base::trim_unicode_space(taken->as_string())))) {
      args.set("element", codec::Value(*n));
      return;
    }
  }
  // Text that is no plain number, and values of other types, move over unchanged: "e12" stays
  // "e12" and 4.5 stays 4.5.
  args.set("element", std::move(*taken));
}

boost::asio::awaitable<Reply> browser_use_dispatch(std::string tool_text, codec::Value args, std::string mode,
                                                   std::string session, bool include_images) {
  const AutomationSwitches policy = automation_switches();
  // Resolved before the route, because browser_route compares full tool names such as
  // "browser_eval".
  auto tool = browser_tool_for_action(tool_text);
  if (!tool.ok()) co_return std::move(tool).error();
  std::string key(base::trim_unicode_space(session));
  if (key.empty()) key = "default";
  const bool connected = browser_extension_connected();
  auto route = browser_route(mode, *tool, connected, policy.browser_use, policy.headless_browser);
  if (!route.ok()) co_return std::move(route).error();
  if (!args.is_object()) args = codec::Value::object();
  normalize_browser_element_arg(args);
  // Only a placeholder; both branches below replace it.
  Reply reply = base::Error(std::string());
  if (*tool == "browser_steps") {
    auto batch = co_await run_steps(*route, args, key);
    reply = std::move(batch);
  } else {
    auto one = co_await run_tool(*route, *tool, std::move(args), key);
    reply = std::move(one);
  }
  // For a batch this is the last step's reply, so the mode and the images are handled once, not
  // per step.
  if (reply.ok() && reply->is_object()) {
    // A reply that names its own mode keeps it.
    if (!reply->find("mode")) reply->set("mode", codec::Value(*route));
    result_images_to_files(*reply, "browser", include_images);
  }
  co_return reply;
}

}  // namespace mirvane::core
