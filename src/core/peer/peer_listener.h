// The device port: the listener that other devices reach, and the loop that
// checks every paired device again and again. Both are started once by the
// background service and run for the life of the process.
//
// The listener binds 0.0.0.0 on MIRVANE_PEER_PORT, else the port setting,
// else the default port (replaced by a port the system picks when it is
// busy); it records the port, or the error once listening failed for good,
// in the peer store. At most 64 connections wait for their handshake at
// once, 8 from one address; more are closed at once.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace mirvane::core::peer {

// The cap on connections that have not completed their handshake.
class HandshakeGate {
 public:
  HandshakeGate(std::size_t total, std::size_t per_address) : total_(total), per_address_(per_address) {}

  // A place for a new connection from `address`, or none when full; the
  // place is given back when the returned holder is dropped or released.
  class Place {
   public:
    Place(std::shared_ptr<HandshakeGate> gate, boost::asio::ip::address a)
        : gate_(std::move(gate)), address_(a) {}
    ~Place() { release(); }
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    void release();

   private:
    std::shared_ptr<HandshakeGate> gate_;
    boost::asio::ip::address address_;
  };
  static std::shared_ptr<Place> enter(const std::shared_ptr<HandshakeGate>& gate,
                                      const boost::asio::ip::address& address);

 private:
  void leave(const boost::asio::ip::address& address);
  std::mutex mu_;
  std::size_t total_, per_address_, held_ = 0;
  std::map<boost::asio::ip::address, std::size_t> by_address_;
};

inline constexpr std::size_t kMaxHandshaking = 64;
inline constexpr std::size_t kMaxHandshakingPerAddress = 8;

// The port the listener binds: the variable, else the setting, else the
// default; and whether the user asked for it.
struct ListenChoice {
  uint16_t port = 0;
  bool explicit_port = false;
};
ListenChoice peer_listen_choice();

// Returns only when listening failed.
boost::asio::awaitable<void> start_peer_listener();
// Never returns.
boost::asio::awaitable<void> paired_device_refresh_loop();

// Starts both on the process-wide runtime, the listener first.
void peer_background_tasks_start();

}  // namespace mirvane::core::peer
