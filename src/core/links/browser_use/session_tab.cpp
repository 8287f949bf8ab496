/*
 * Remembers which browser tab each session worked in, and asks the browser extension when nothing
 * is remembered. The table is one process-wide map behind a mutex that is held only inside the
 * small accessors, so it is not locked while browser_session_tab awaits the extension. A tab found
 * that way is returned but not stored; a caller that wants it remembered must call
 * browser_use_set_tab.
 */
#include "core/links/browser_use/session_tab.h"

#include "base/codec/value.h"
#include "core/links/browser_bridge/extension_call.h"
#include "core/links/browser_use/tab_registry.h"
#include "core/links/policy/policy.h"
#include "core/model/i18n/i18n.h"

#include <map>
#include <mutex>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

struct SessionTabs {
  std::mutex mu;
  std::map<std::string, uint64_t> tabs;
};

// Allocated once and never freed, so the table stays usable for code that still runs while the
// process shuts down.
SessionTabs& session_tabs() {
  static auto& t = *new SessionTabs;
  return t;
}

}  // namespace

std::optional<uint64_t> browser_use_tab(const std::string& session) {
  auto& t = session_tabs();
  std::lock_guard lock(t.mu);
  auto it = t.tabs.find(session);
  if (it == t.tabs.end()) return std::nullopt;
  return it->second;
}

void browser_use_set_tab(const std::string& session, uint64_t tab) {
  auto& t = session_tabs();
  std::lock_guard lock(t.mu);
  t.tabs[session] = tab;
}

void browser_use_forget_tab(const std::string& session) {
  auto& t = session_tabs();
  std::lock_guard lock(t.mu);
  t.tabs.erase(session);
}

void browser_use_forget_tab_if(const std::string& session, uint64_t tab) {
  auto& t = session_tabs();
  std::lock_guard lock(t.mu);
  // Compare and erase share one lock, so a newer tab set by another thread is kept: with 9 stored,
  // a call for 7 does nothing.
  if (auto it = t.tabs.find(session); it != t.tabs.end() && it->second == tab) t.tabs.erase(it);
}

boost::asio::awaitable<base::Result<uint64_t>> browser_session_tab(std::string session) {
  // A remembered id is returned without asking the extension whether the tab still exists.
  if (auto known = browser_use_tab(session)) co_return *known;
  std::vector<std::string> sites = automation_policy_for_session(session);
  // Named: g++ 12 destroys temporaries of a co_await expression twice.
  std::string tool = "browser_tabs";
  codec::Value no_args = codec::Value::object();
  std::string who = session;
  ExtensionReply reply =
      co_await browser_extension_call(std::move(tool), std::move(no_args), std::move(who), std::move(sites));
  if (auto* err = std::get_if<ExtensionError>(&reply)) co_return base::Error(err->text());
  const codec::Value& result = std::get<codec::Value>(reply);
  const codec::Value* tabs = result.is_object() ? result.find("tabs") : nullptr;
  // Points into `reply`, which must stay alive until the id has been read.
  const codec::Value* chosen = nullptr;
  if (tabs && tabs->is_array() && !tabs->as_array().empty()) {
    for (const auto& tab : tabs->as_array()) {
      const codec::Value* active = tab.is_object() ? tab.find("active") : nullptr;
      if (active && active->is_bool() && active->as_bool()) {
        chosen = &tab;
        break;
      }
    }
    // No tab is flagged active, so the last listed one is taken. An empty list, or a chosen tab
    // without a usable tab_id, ends in the no_tab error below.
    if (!chosen) chosen = &tabs->as_array().back();
  }
  if (chosen) {
    if (auto id = arg_u64(*chosen, "tab_id")) co_return *id;
  }
  co_return base::Error(
      i18n_translate_owned("no_tab: no tab is open in the Mirvane tab group (call browser open <url> first)"));
}

}  // namespace mirvane::core
