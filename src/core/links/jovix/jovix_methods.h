// The nine IM channel methods of the settings and of paired devices, each
// under its "jovix." and its "jovix.admin_" name.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>

namespace mirvane::core::jovix {

// True for the eighteen method names.
bool is_jovix_method(std::string_view method);

// Carries out one method. Required parameters are checked before anything
// else happens; the store's work runs on the blocking pool.
boost::asio::awaitable<base::Result<base::codec::Value>> jovix_desktop_method(std::string method,
                                                                              base::codec::Value params);

}  // namespace mirvane::core::jovix
