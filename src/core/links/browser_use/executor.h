// Runs one browser tool call on headless pages: starts or checks the
// browser, keeps the tab registry in step with it, and answers with one
// JSON object or a failure text.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <boost/asio/awaitable.hpp>

#include <string>

namespace mirvane::core {

boost::asio::awaitable<base::Result<base::codec::Value>> browser_tool_execute(std::string tool,
                                                                              base::codec::Value args);

}  // namespace mirvane::core
