// The user's browser under the automation policy: every browser tool call
// on the "user" route passes here. It pins the session's tab, attaches the
// sites the session may use, and when the extension refuses a site decides
// by the policy or asks the user at the desktop window, then repeats the
// call once.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <boost/asio/awaitable.hpp>

#include <string>

namespace mirvane::core {

// `tool` is a canonical tool name; the extension's result unchanged, or an
// error text that mostly begins with a code ("site_approval_required: ...").
boost::asio::awaitable<base::Result<base::codec::Value>> browser_use_gate(std::string tool, base::codec::Value args,
                                                                        std::string session);

}  // namespace mirvane::core
