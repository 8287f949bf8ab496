/*
 * Decides whether a Computer Use call may run and passes it to the daemon. computer_call_method
 * unpacks the request, and computer_use_gate checks platform, policy switch and action name,
 * resolves the target application to a bundle id, gets approval for it and only then sends the
 * tool call. Listing applications skips resolution and approval. Resolutions sit in a process-wide
 * table behind a mutex, while policy and session grants are reached through the automation
 * functions. A refusal at any step comes back as an error reply and nothing later runs.
 */
#include "core/links/automation/computer_gate.h"

#include "base/ascii.h"
#include "base/net/asio_names.h"
#include "base/utf8.h"
#include "core/links/agent_calls/device_agents.h"
#include "core/links/automation/result_images.h"
#include "core/links/control_socket/window_endpoint.h"
#include "core/links/policy/policy.h"
#include "core/model/i18n/i18n.h"
#include "core/links/zorbel_bridge/client.h"
#include "platform/computer_use.h"

#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <chrono>
#include <map>
#include <mutex>

namespace mirvane::core {

namespace codec = base::codec;
using codec::Value;
using Reply = base::Result<Value>;

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kResolveCacheMax = 128;
constexpr auto kResolveLife = std::chrono::seconds(5);

// bundle_id is what policy and grants are checked against; name only serves messages and the
// approval prompt.
struct Resolution {
  Resolution(std::string b, std::string n) : bundle_id(std::move(b)), name(std::move(n)) {}
  std::string bundle_id;
  std::string name;
};

struct ResolveEntry {
  std::string bundle_id;
  // Taken from the steady clock, so a change of the system time neither expires an entry nor
  // prolongs it.
  Clock::time_point at;
  std::string name;
};

// mu guards entries. It is locked only inside the plain get and put functions, so it is not held
// across a co_await.
struct ResolveCache {
  std::mutex mu;
  std::map<std::string, ResolveEntry> entries;
};

// One table per process: resolutions are shared by every gate call.
ResolveCache& app_resolve_cache() {
  // Allocated once and not deleted, so the reference stays valid even while static objects are
  // destroyed at exit.
  static auto& cache = *new ResolveCache;
  return cache;
}

std::optional<Resolution> resolve_cache_get(const std::string& key) {
  auto& cache = app_resolve_cache();
  std::lock_guard lock(cache.mu);
  auto it = cache.entries.find(key);
  // An entry aged exactly five seconds already counts as a miss. It stays in the table until it is
  // overwritten or swept by app_resolve_cache_put.
  if (it == cache.entries.end() || Clock::now() - it->second.at >= kResolveLife) return std::nullopt;
  return Resolution(it->second.bundle_id, it->second.name);
}

// Makes " Notes " and "notes" share one entry. Only ASCII letters are folded.
std::string lookup_key(std::string_view text) {
  return base::ascii_lower(base::trim_unicode_space(text));
}

// The pointer leads into v and holds only as long as v is neither changed nor destroyed. Null
// covers a non-object, a missing key and a value of another type.
const std::string* string_of(const Value& v, std::string_view key) {
  const Value* m = v.is_object() ? v.find(key) : nullptr;
  return m != nullptr && m->is_string() ? &m->as_string() : nullptr;
}

// Both parameters are taken by value so that they live in the coroutine frame across the
// suspension.
asio::awaitable<Reply> daemon_request(std::string method, Value params) {
  auto client = device_zorbel_service(std::nullopt);
  auto rx = agent_bridge_call(client, std::move(method), std::move(params));
  auto got = co_await rx.async_receive(asio::use_awaitable);
  // No value from the channel means there is no reply at all; an error sent as the reply passes
  // through the return below instead.
  if (!got) co_return base::Error(std::string(kAgentRuntimeStopped));
  co_return std::move(*got);
}

// Stands in for computer.resolve when the daemon does not know that method. The first application
// whose bundle id or name equals the key wins. key and app are references, so the caller must keep
// them alive until the await ends; resolve_target_app does, as both live in its own frame.
asio::awaitable<std::optional<Resolution>> resolve_from_list(const std::string& key,
                                                             const std::string& app) {
  Value params = Value::object();
  params.set("name", "computer_list_apps");
  params.set("arguments", Value::object());
  params.set("session", "resolve");
  params.set("images", false);
  std::string method = "tools.call";
  auto listed = co_await daemon_request(std::move(method), std::move(params));
  if (!listed.ok()) co_return std::nullopt;
  const Value* apps = listed->is_object() ? listed->find("apps") : nullptr;
  if (apps == nullptr || !apps->is_array()) co_return std::nullopt;
  for (const auto& entry : apps->as_array()) {
    const std::string* bundle = string_of(entry, "bundle_id");
    const std::string* name = string_of(entry, "name");
    bool matches = (bundle && base::eq_ignore_ascii_case(*bundle, key)) ||
                   (name && base::eq_ignore_ascii_case(*name, key));
    if (!matches) continue;
    // An entry matched by name alone may lack a bundle id; the text the caller gave then takes its
    // place.
    std::string bundle_id = bundle ? *bundle : app;
    std::string shown = name ? *name : bundle_id;
    app_resolve_cache_put(key, bundle_id, shown);
    co_return Resolution(std::move(bundle_id), std::move(shown));
  }
  co_return std::nullopt;
}

// Never fails: an application that cannot be resolved stands for itself.
asio::awaitable<Resolution> resolve_target_app(std::string app, bool installed) {
  std::string key = lookup_key(app);
  if (auto cached = resolve_cache_get(key)) co_return std::move(*cached);
  Value params = Value::object();
  params.set("app", app);
  params.set("installed", installed);
  std::string method = "computer.resolve";
  auto reply = co_await daemon_request(std::move(method), std::move(params));
  if (reply.ok()) {
    const std::string* bundle = string_of(*reply, "bundle_id");
    if (bundle && !bundle->empty()) {
      const std::string* name = string_of(*reply, "name");
      std::string shown = name && !name->empty() ? *name : *bundle;
      app_resolve_cache_put(key, *bundle, shown);
      co_return Resolution(*bundle, std::move(shown));
    }
  } else if (reply.error().full().find("unknown method") != std::string::npos) {
    auto listed = co_await resolve_from_list(key, app);
    if (listed) co_return std::move(*listed);
  }
  // Not cached, so the next call asks the daemon again. The given text then serves as bundle id in
  // the policy check.
  co_return Resolution(app, app);
}

bool policy_blocks(const Policy& policy, std::string_view app) {
  for (const auto& entry : policy.blocked_apps)
    if (base::eq_ignore_ascii_case(entry, app)) return true;
  return false;
}

// Runs from the firmest answer to the weakest: empty id, block list, standing permission, then a
// question to the user.
asio::awaitable<base::Status> ensure_app_approved(std::string session, std::string bundle_raw,
                                                  std::string name, std::string tool) {
  std::string bundle_id(base::trim_unicode_space(bundle_raw));
  if (bundle_id.empty()) co_return base::Error(i18n_translate_owned("app bundle_id is required"));
  // Must come before the permission check. automation_app_allowed also says no to a blocked
  // application, but that alone would lead on to the approval prompt.
  if (policy_blocks(automation_policy_load(), bundle_id))
    co_return base::make_error("app_blocked: {} ({}) is blocked by Mirvane automation policy", name,
                               bundle_id);
  if (automation_app_allowed(session, bundle_id)) co_return base::Status{};
  std::string label = bundle_id;
  // Gives "Notes (com.example.notes)", or the bundle id alone when the name is empty or the same.
  if (!name.empty() && !base::eq_ignore_ascii_case(name, bundle_id))
    label = name + " (" + bundle_id + ")";
  std::string kind = "computer_app", target = bundle_id, shown = label;
  auto answer = co_await request_automation_approval(std::move(kind), std::move(target),
                                                     std::move(shown), std::move(tool));
  if (!answer.ok()) {
    // A refusal by the user is recognised by the word "declined" in the error text. Other failures
    // report that approval is still needed and how to give it.
    if (answer.error().full().find("declined") != std::string::npos)
      co_return base::make_error("app_approval_denied: the user denied Computer Use access to {}",
                                 label);
    co_return base::make_error(
        "app_approval_required: Computer Use access to {} needs user approval. Approve in Mirvane "
        "Desktop or run `mirvane computer allow-app {}`.",
        label, bundle_id);
  }
  // Nothing is recorded for a plain "allow", so it covers this call only.
  if (*answer == "allow") co_return base::Status{};
  if (*answer == "allow_session") {
    automation_grant_app(session, bundle_id);
    co_return base::Status{};
  }
  if (*answer == "allow_always") {
    Value patch = Value::object();
    patch.set("allow_app", bundle_id);
    (void)automation_policy_update(patch);
    // Recorded whatever the policy update returned, since its result is discarded.
    automation_grant_app(session, bundle_id);
    co_return base::Status{};
  }
  // An answer outside the three known ones counts as a denial.
  co_return base::make_error("app_approval_denied: unexpected decision `{}`", *answer);
}

}  // namespace

// Accepts short words and full tool names, matched with exact case. Words that do not follow the
// pattern come first; the seven others just gain the prefix, so "click" becomes "computer_click".
// Full names must be in the table, which keeps other tool names from reaching tools.call.
base::Result<std::string> computer_tool_for_action(std::string_view action) {
  if (action == "apps" || action == "list-apps") return std::string("computer_list_apps");
  if (action == "state") return std::string("computer_get_state");
  if (action == "open") return std::string("computer_open_app");
  if (action == "set-value") return std::string("computer_set_value");
  static constexpr std::array<std::string_view, 7> words = {"click", "type",   "key",  "scroll",
                                                            "drag",  "action", "steps"};
  for (auto w : words)
    if (action == w) return "computer_" + std::string(w);
  static constexpr std::array<std::string_view, 11> full = {
      "computer_list_apps", "computer_get_state", "computer_open_app", "computer_set_value",
      "computer_click",     "computer_type",      "computer_key",      "computer_scroll",
      "computer_drag",      "computer_action",    "computer_steps"};
  for (auto f : full)
    if (action == f) return std::string(f);
  return base::make_error("unknown computer action `{}`", action);
}

// The policy is loaded anew on each call. The block list is checked first, so it outranks the
// automatic allowance, the allowed list and session grants alike.
bool automation_app_allowed(const std::string& session, std::string_view app) {
  std::string key = lookup_key(app);
  Policy policy = automation_policy_load();
  if (policy_blocks(policy, key)) return false;
  if (policy.computer_auto_allow_apps) return true;
  for (const auto& entry : policy.allowed_apps)
    if (base::eq_ignore_ascii_case(entry, key)) return true;
  return automation_app_granted(session, key);
}

// Expects key in the form lookup_key gives. The result is stored under the bundle id too: key
// "notes" with "com.example.Notes" also fills "com.example.notes", so a later call by bundle id
// needs no daemon request.
void app_resolve_cache_put(const std::string& key, const std::string& bundle_id,
                           const std::string& name) {
  Clock::time_point now = Clock::now();
  auto& cache = app_resolve_cache();
  std::lock_guard lock(cache.mu);
  // 128 is the size above which expired entries are swept, not a hard limit: entries younger than
  // five seconds stay even beyond it.
  if (cache.entries.size() > kResolveCacheMax)
    std::erase_if(cache.entries, [&](const auto& e) { return now - e.second.at >= kResolveLife; });
  cache.entries[key] = ResolveEntry{bundle_id, now, name};
  cache.entries[base::ascii_lower(bundle_id)] = ResolveEntry{bundle_id, now, name};
}

asio::awaitable<Reply> computer_use_gate(std::string action, Value args, std::string session,
                                         bool include_images) {
  if (!platform::computer_use_supported())
    co_return base::Error(i18n_translate_owned("Computer Use requires macOS"));
  // Checked, like the platform and the action name, before anything is sent to the daemon.
  if (!automation_policy_load().computer_use_enabled)
    co_return base::Error(
        "computer_use_disabled: Computer Use is turned off. Enable it in Settings → Automation or "
        "run `mirvane computer enable`.");
  auto tool = computer_tool_for_action(action);
  if (!tool.ok()) co_return std::move(tool).error();
  if (*tool != "computer_list_apps") {
    const std::string* app = string_of(args, "app");
    std::string text;
    // A missing app goes on as an empty string; if it stays unresolved, ensure_app_approved
    // refuses it.
    if (app) text = *app;
    bool installed = *tool == "computer_open_app";
    Resolution resolved = co_await resolve_target_app(std::move(text), installed);
    auto approved = co_await ensure_app_approved(session, resolved.bundle_id, resolved.name, *tool);
    if (!approved.ok()) co_return std::move(approved).error();
  }
  Value params = Value::object();
  params.set("name", *tool);
  params.set("arguments", std::move(args));
  params.set("session", session);
  // Images are requested in every case; include_images matters only to the conversion step after
  // the reply.
  params.set("images", true);
  std::string method = "tools.call";
  auto reply = co_await daemon_request(std::move(method), std::move(params));
  // An error reply holds no value, so it must leave before the dereference below.
  if (!reply.ok()) co_return reply;
  result_images_to_files(*reply, "computer", include_images);
  co_return reply;
}

asio::awaitable<Reply> computer_call_method(Value params) {
  const std::string* action = string_of(params, "action");
  // "tool" is read when "action" is absent or not a string.
  if (action == nullptr) action = string_of(params, "tool");
  if (action == nullptr) co_return base::Error(i18n_translate_owned("action is required"));
  std::string named = *action;
  // A string member was found above, so params is known to be an object and find can be called
  // directly.
  const Value* args = params.find("args");
  Value arguments = args != nullptr ? *args : Value::object();
  const std::string* given = string_of(params, "session");
  // Calls that name no session share this one, including the approvals granted under it.
  std::string session = "default";
  if (given) session = *given;
  const Value* images = params.find("include_images");
  // Anything but a JSON true, such as the string "true", counts as false.
  bool include_images = images != nullptr && images->is_bool() && images->as_bool();
  auto r = co_await computer_use_gate(std::move(named), std::move(arguments), std::move(session),
                                      include_images);
  co_return r;
}

}  // namespace mirvane::core
