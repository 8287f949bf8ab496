// One connection accepted on the device port: the responder's handshake
// (8 seconds), the first request line (8 seconds more), then by greeting:
// a paired device's link ('K') goes to the service loop once its key is
// found among the confirmed devices; a pair request ('Q') joins the pending
// list. Every other greeting is refused by the handshake.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "wumbra/pipe/byte_stream.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace mirvane::core::peer {

inline constexpr char kNotPairedReply[] = "this device is not connected to that one; connect them again";

struct RequestLimits {
  std::chrono::steady_clock::duration handshake = std::chrono::seconds(8);
  std::chrono::steady_clock::duration request = std::chrono::seconds(8);
};

// Serves the connection and logs its failure ("mirvane: paired connection
// from {address}: {error}") unless the other side just went away.
// `authenticated` runs once the handshake has succeeded.
boost::asio::awaitable<void> handle_peer_request(std::shared_ptr<wumbra::TcpStream> stream,
                                                 boost::asio::ip::tcp::endpoint remote,
                                                 std::function<void()> authenticated = {},
                                                 RequestLimits limits = {});

// The same without the log line: the connection's failure, if any.
// A stream of the end-to-end service handed over by relay hosting, in this
// process; `origin` is "relay:<device id of the opener>".
boost::asio::awaitable<void> handle_relay_peer_stream(std::shared_ptr<wumbra::ByteStream> stream,
                                                      std::string origin);

boost::asio::awaitable<base::Status> serve_peer_request(std::shared_ptr<wumbra::ByteStream> stream,
                                                        boost::asio::ip::address remote,
                                                        std::function<void()> authenticated,
                                                        RequestLimits limits);

// Keeps a pair request from the device that the handshake authenticated as
// `public_key`; `pair` is the request's "pair" member (null when absent).
base::Status add_pair_request(const std::string& public_key, const base::codec::Value& pair);

}  // namespace mirvane::core::peer
