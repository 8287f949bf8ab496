// One connection accepted on the device port, or one stream of the relay's
// end-to-end service: the responder's handshake (8 seconds), the first
// request line (8 seconds more), then by greeting: a paired device's link
// ('K') goes to the service loop once its key is found among the confirmed
// devices, as does the link of a ticket holder ('A'); a pair request ('Q')
// joins the pending list. An invitation ('I', answered with a new
// authorization code) and a ticket request ('T') are served only to
// streams of the end-to-end service, which relay hosting hands over inside
// this process; on a TCP connection they are "unexpected greeting".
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
// from {address}: {error}", at most once a minute for each address) unless
// the other side just went away. `authenticated` runs once the handshake
// has shown a confirmed device's key, a ticket or the authorization code;
// only the first two get the link's full buffers. A source with 5 wrong
// codes within a minute has its pairing handshakes refused until a minute
// after the last (one log line when that starts).
boost::asio::awaitable<void> handle_peer_request(std::shared_ptr<wumbra::TcpStream> stream,
                                                 boost::asio::ip::tcp::endpoint remote,
                                                 std::function<void()> authenticated = {},
                                                 RequestLimits limits = {});

// A stream of the end-to-end service handed over by relay hosting, in this
// process; `origin` is "relay:<device id of the opener>" (also the log
// address).
boost::asio::awaitable<void> handle_relay_peer_stream(std::shared_ptr<wumbra::ByteStream> stream,
                                                      std::string origin);

// Where a connection came from: a TCP source, or the relay's end-to-end
// service (the only origin 'I' and 'T' are served to).
struct PeerOrigin {
  boost::asio::ip::address address;
  bool relay = false;
};

// The same without the log line: the connection's failure, if any.
boost::asio::awaitable<base::Status> serve_peer_request(std::shared_ptr<wumbra::ByteStream> stream,
                                                        PeerOrigin origin,
                                                        std::function<void()> authenticated,
                                                        RequestLimits limits);

// Keeps a pair request from the device that the handshake authenticated as
// `public_key`; `pair` is the request's "pair" member (null when absent).
base::Status add_pair_request(const std::string& public_key, const base::codec::Value& pair);

}  // namespace mirvane::core::peer
