#include "core/links/browser_use/browser_gate.h"

#include "base/net/asio_names.h"
#include "core/links/browser_bridge/extension_call.h"
#include "core/links/browser_use/session_tab.h"
#include "core/links/browser_use/tab_registry.h"
#include "core/links/control_socket/window_endpoint.h"
#include "core/links/policy/policy.h"
#include "core/model/i18n/i18n.h"

#include <fmt/format.h>

#include <algorithm>

namespace mirvane::core {

namespace codec = base::codec;
using Reply = base::Result<codec::Value>;

namespace {

// One extension call with its own copies of the inputs.
asio::awaitable<ExtensionReply> call_once(const std::string& tool, const codec::Value& args,
                                          const std::string& session, const std::vector<std::string>& sites) {
  std::string t = tool;
  codec::Value a = args;
  std::string s = session;
  std::vector<std::string> l = sites;
  auto r = co_await browser_extension_call(std::move(t), std::move(a), std::move(s), std::move(l));
  co_return r;
}

// A retried call: any extension error as "{code}: {message}".
Reply retried(ExtensionReply reply) {
  if (auto* err = std::get_if<ExtensionError>(&reply)) return base::Error(err->text());
  return std::get<codec::Value>(std::move(reply));
}

Reply record_success(const std::string& tool, const std::string& session, codec::Value result) {
  if (tool == "browser_close") {
    if (auto closed = arg_u64(result, "closed")) browser_use_forget_tab_if(session, *closed);
  } else if (auto tab = arg_u64(result, "tab_id")) {
    browser_use_set_tab(session, *tab);
  }
  return result;
}

// The user's answer for `origin`, or the error that ends the call.
asio::awaitable<base::Result<std::string>> ask_user(const std::string& origin, const std::string& tool) {
  std::string kind = "browser_site", target = origin, label = origin, named = tool;
  auto answer = co_await request_automation_approval(std::move(kind), std::move(target), std::move(label),
                                                     std::move(named));
  if (answer.ok()) co_return std::move(answer).value();
  if (answer.error().full().find("declined") != std::string::npos)
    co_return base::make_error("site_approval_denied: the user denied browser access to {}", origin);
  co_return base::make_error(
      "site_approval_required: browser access to {0} needs user approval. Approve in Mirvane Desktop or run "
      "`mirvane browser allow-site {0}`.",
      origin);
}

// Applies the policy to a refused site and, where it lets the site
// through, repeats the call once.
asio::awaitable<Reply> site_refused(const std::string& tool, const codec::Value& args, const std::string& session,
                                    const std::string& site) {
  auto origin = site_origin(site);
  if (!origin) co_return base::make_error("invalid site origin `{}`", site);
  if (automation_site_blocked(*origin))
    co_return base::make_error("site_blocked: {} is blocked by Mirvane automation policy", *origin);
  if (!automation_site_allowed(session, *origin)) {
    auto decision = co_await ask_user(*origin, tool);
    if (!decision.ok()) co_return std::move(decision).error();
    if (*decision == "allow_session") {
      automation_grant_site(session, *origin);
    } else if (*decision == "allow_always") {
      codec::Value patch = codec::Value::object();
      patch.set("allow_site", codec::Value(*origin));
      (void)automation_policy_update(patch);
      automation_grant_site(session, *origin);
    } else if (*decision != "allow") {
      co_return base::make_error("site_approval_denied: unexpected decision `{}`", *decision);
    }
  }
  std::vector<std::string> sites = automation_policy_for_session(session);
  if (std::find(sites.begin(), sites.end(), *origin) == sites.end()) sites.push_back(*origin);
  auto again = co_await call_once(tool, args, session, sites);
  co_return retried(std::move(again));
}

}  // namespace

asio::awaitable<Reply> browser_use_gate(std::string tool, codec::Value args, std::string session) {
  if (tool == "browser_eval")
    co_return base::Error(
        i18n_translate_owned("browser_eval is only available in headless mode (pass mode: \"headless\")"));
  const bool pinned = tool != "browser_tabs" && tool != "browser_open" && !arg_u64(args, "tab_id");
  if (pinned) {
    auto tab = co_await browser_session_tab(session);
    if (!tab.ok()) co_return std::move(tab).error();
    if (args.is_object()) args.set("tab_id", codec::Value(*tab));
  }
  if (automation_policy_load().browser_auto_allow_sites) {
    const codec::Value* url = args.is_object() ? args.find("url") : nullptr;
    if (url && url->is_string()) {
      auto origin = site_origin(url->as_string());
      if (origin && !automation_site_blocked(*origin)) automation_grant_site(session, *origin);
    }
  }
  const std::vector<std::string> sites = automation_policy_for_session(session);
  ExtensionReply first = co_await call_once(tool, args, session, sites);
  if (auto* value = std::get_if<codec::Value>(&first)) co_return record_success(tool, session, std::move(*value));
  const ExtensionError err = std::get<ExtensionError>(std::move(first));
  if (err.code == "no_tab" && pinned) {
    browser_use_forget_tab(session);
    auto tab = co_await browser_session_tab(session);
    if (!tab.ok()) co_return std::move(tab).error();
    if (args.is_object()) args.set("tab_id", codec::Value(*tab));
    auto again = co_await call_once(tool, args, session, sites);
    auto done = retried(std::move(again));
    if (!done.ok()) co_return done;
    co_return record_success(tool, session, std::move(done).value());
  }
  if (err.code == "site_approval_required") {
    if (!err.origin) co_return base::Error(err.message);
    auto done = co_await site_refused(tool, args, session, *err.origin);
    if (!done.ok()) co_return done;
    co_return record_success(tool, session, std::move(done).value());
  }
  co_return base::Error(err.text());
}

}  // namespace mirvane::core
