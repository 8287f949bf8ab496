// The short names the networking code uses for Asio and Beast, declared
// once for every namespace of the project: a source file includes this
// instead of spelling the aliases out. Source files only, never headers,
// so that a header's readers choose their own names.
#pragma once

#include <boost/asio/ip/tcp.hpp>

namespace boost::beast::http {}
namespace boost::beast::websocket {}

namespace mirvane {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;

}  // namespace mirvane
