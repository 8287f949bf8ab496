/*
 * Keeps the headless browser's tabs and turns tool arguments into a page to talk to. The registry
 * is shared by the whole process, and the functions here that read or change its tabs hold its
 * async mutex while they do. Selecting a tab takes two separately locked steps, first the id and
 * then the entry.
 */
#include "core/links/browser_use/tab_registry.h"

#include "base/net/asio_names.h"
#include "base/runtime.h"

#include <fmt/format.h>

namespace mirvane::core {

namespace codec = base::codec;

HeadlessTabRegistry& headless_tab_registry() {
  static HeadlessTabRegistry* registry = new HeadlessTabRegistry(base::agent_runtime().executor());
  return *registry;
}

std::optional<uint64_t> arg_u64(const codec::Value& args, std::string_view key) {
  const codec::Value* v = args.is_object() ? args.find(key) : nullptr;
  // A value such as -1 or "3" counts as absent, which makes resolve_headless_tab_id fall back to
  // the newest tab.
  if (v && v->is_u64()) return v->as_u64();
  return std::nullopt;
}

asio::awaitable<base::Result<uint64_t>> resolve_headless_tab_id(const codec::Value& args) {
  // An explicit id is not looked up here; select_headless_tab finds out whether it exists.
  if (auto id = arg_u64(args, "tab_id")) co_return *id;
  auto& reg = headless_tab_registry();
  auto guard = co_await reg.mutex.lock();
  if (reg.tabs.empty()) co_return base::Error("no_tab: no headless tab is open (call browser_open first)");
  co_return reg.tabs.rbegin()->first;
}

asio::awaitable<base::Result<std::pair<uint64_t, CdpPage>>> select_headless_tab(const codec::Value& args) {
  auto id = co_await resolve_headless_tab_id(args);
  if (!id.ok()) co_return std::move(id).error();
  auto& reg = headless_tab_registry();
  // The lock taken while resolving is already released, so this does not wait on itself. The tab
  // may have been removed in between, hence the second look-up.
  auto guard = co_await reg.mutex.lock();
  auto it = reg.tabs.find(*id);
  if (it == reg.tabs.end()) co_return base::Error(fmt::format("no_tab: headless tab {} not found", *id));
  co_return std::make_pair(it->second.tab_id, CdpPage{reg.browser, it->second.target_id});
}

asio::awaitable<void> refresh_headless_tab(uint64_t tab_id, const codec::Value& info) {
  auto& reg = headless_tab_registry();
  auto guard = co_await reg.mutex.lock();
  auto it = reg.tabs.find(tab_id);
  // The tab may be gone by now; its new url and title are then dropped.
  if (it == reg.tabs.end()) co_return;
  if (const codec::Value* url = info.find("url"); url && url->is_string()) it->second.url = url->as_string();
  if (const codec::Value* title = info.find("title"); title && title->is_string())
    it->second.title = title->as_string();
}

}  // namespace mirvane::core
