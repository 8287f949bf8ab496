// The one entry through which a browser tool call runs on this device: it
// picks the route ("user" for the user's browser through the extension,
// "headless" for the device's own headless browser), runs the call or a
// batch of steps there, and names the route in the reply's "mode".
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>

namespace mirvane::core {

// `tool` is a tool name or a short action ("click"); `args` any value (a
// non-object runs as {}); `mode` "auto", "user" or "headless" (empty counts
// as "auto"); `session` keys the user route's tab and site grants (trimmed,
// "default" when empty). Result images become files unless
// `include_images`.
boost::asio::awaitable<base::Result<base::codec::Value>> browser_use_dispatch(std::string tool,
                                                                              base::codec::Value args,
                                                                              std::string mode,
                                                                              std::string session,
                                                                              bool include_images);

// The route of a call, or the error that explains why there is none.
base::Result<std::string_view> browser_route(std::string_view mode, std::string_view tool,
                                             bool extension_connected, bool browser_use_on,
                                             bool headless_on);

// Moves "ref" (else "target") into "element" when the object has no
// "element"; a text that reads as an unsigned number (brackets and white
// space at its ends aside) becomes that number.
void normalize_browser_element_arg(base::codec::Value& args);

}  // namespace mirvane::core
