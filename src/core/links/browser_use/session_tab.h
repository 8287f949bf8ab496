// The tab each browser-use session last worked in, in the user's browser,
// and how a session's tab is found when none is known yet.
#pragma once

#include "base/result.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace mirvane::core {

// The process-wide session-to-tab table; each call takes its lock for one
// look-up, insert or removal.
std::optional<uint64_t> browser_use_tab(const std::string& session);
void browser_use_set_tab(const std::string& session, uint64_t tab);
void browser_use_forget_tab(const std::string& session);
// Removes the entry only while it still names `tab`.
void browser_use_forget_tab_if(const std::string& session, uint64_t tab);

// The session's known tab; else the extension's active tab (or its last
// listed one), which is not remembered. Fails "{code}: {message}" for an
// extension error, or "no_tab: ..." when no tab is listed.
boost::asio::awaitable<base::Result<uint64_t>> browser_session_tab(std::string session);

}  // namespace mirvane::core
