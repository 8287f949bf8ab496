// The pages the browser tools opened in the headless browser, by tab id.
// One per process; ids start at 1, only grow and are never given out twice.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/links/browser_use/cdp_channel.h"
#include "zorbel/async_mutex.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace mirvane::core {

struct HeadlessTab {
  std::string target_id;
  std::string url;
  std::string title;
  uint64_t tab_id = 0;
};

struct HeadlessTabRegistry {
  zorbel::AsyncMutex mutex;
  // Ordered by id: the last entry is the newest tab.
  std::map<uint64_t, HeadlessTab> tabs;
  uint64_t next_tab_id = 1;
  // The browser instance the tabs belong to.
  std::shared_ptr<CdpPipe> browser;

  explicit HeadlessTabRegistry(boost::asio::any_io_executor ex) : mutex(std::move(ex)) {}
};

HeadlessTabRegistry& headless_tab_registry();

// `tab_id` when it is a non-negative integer, else the newest tab.
boost::asio::awaitable<base::Result<uint64_t>> resolve_headless_tab_id(const base::codec::Value& args);
// The selected tab's id and page.
boost::asio::awaitable<base::Result<std::pair<uint64_t, CdpPage>>> select_headless_tab(
    const base::codec::Value& args);
// Copies `url` and `title` (where they are strings) into a registered tab.
boost::asio::awaitable<void> refresh_headless_tab(uint64_t tab_id, const base::codec::Value& info);

// A non-negative JSON integer, or none.
std::optional<uint64_t> arg_u64(const base::codec::Value& args, std::string_view key);

}  // namespace mirvane::core
