// The HTTP server of the gateway's API on Boost.Beast: one coroutine per
// connection, each on a strand of its own over a pool of I/O threads (one
// per core by default). A quick request without a body (most GETs) is
// admitted and handled right there on its connection's I/O thread; the
// admission step of a request with a body, and its quick handler, run on a
// small pool; held work (calls to WeChat or Telegram, long polls;
// Route::work) on a larger bounded one, so held work never keeps a quick
// route from answering. Handlers thus run on many threads at once, as
// they always did on the pools (the store serializes itself). Every read
// and write has a deadline, and a request's handler sees its `stop` end
// when the client goes away.
//
// Connections are admitted through the shared accept loop (base/net) with
// http_admission_limits. A connection stays pending (counted against the
// pending places and its source's share of them) until a request of it has
// shown who sends it: its route's admission step accepted it and left what
// it found in Request::admitted (an app's valid key, a console session). A
// route open to anyone, or one that refuses, leaves the connection
// pending. While pending, each request head must fit the small pre-auth
// limit and each request (the wait for it, its head and body) must arrive
// within the admission's deadline, started again for every request of a
// keep-alive connection, and its answer must be taken within it too; the
// first answer after the deadline from its accept closes it.
// Afterwards a next request's headers must arrive within ten seconds,
// within 64 KiB, its body within two minutes.
//
// Per request: the headers are read, the route is matched (plain 404 and
// 405 answers), the route admits the request from its headers, a declared
// Content-Length over the route's cap is refused, and only then is the body
// read, never past the cap. A request whose body was left unread ends its
// connection after the answer.
#pragma once

#include "base/net/admission.h"
#include "base/result.h"
#include "jovix/internal/api/router.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace jovix::api {

class HttpServer {
 public:
  // `router` is shared with the caller and must not change while serving.
  // The pools' threads: held routes beyond `held_workers` wait their turn;
  // `io_threads` run the connections (0: one per core).
  explicit HttpServer(std::shared_ptr<const Router> router, std::size_t quick_workers = 4,
                      std::size_t held_workers = 64, std::size_t io_threads = 0);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds a TCP listener to "host:port" (an IPv6 host in brackets; port 0
  // lets the system choose); a host name is resolved by
  // resolve_listen_host. Errors carry the system's text.
  mirvane::base::Status listen(const std::string& host, std::uint16_t port);
  // The bound address as host:port, and the bound port.
  std::string address() const;
  std::uint16_t port() const;

  // Starts serving on the bound listener; returns at once.
  void start();

  // Stops accepting, lets requests in progress finish for up to `grace`,
  // then closes every connection and stops the threads. Idempotent.
  void shutdown(std::chrono::milliseconds grace);

  // Requests in progress (for tests and orderly shutdown).
  std::size_t active_requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The listener's limits: at most 512 connections, of which at most 128
// pending (random early drop from 64 on, after an arrival waited up to a
// second for a place), and where it faces the network (not bound to a
// loopback address) at most 8 of those from one source address; 5 s for
// each request of a pending connection, its heads within 8 KiB.
mirvane::base::net::AdmissionLimits http_admission_limits(bool loopback);

// The address a listener on `host` binds: an address literal as it
// stands, "0.0.0.0" for the empty host (every interface), else the name's
// first IPv4 address, or its first address when it has no IPv4 one. An
// error names the host and carries the resolver's text.
mirvane::base::Result<std::string> resolve_listen_host(const std::string& host);

// Splits "host:port" ("[::1]:80" for IPv6); an error names the text.
mirvane::base::Result<std::pair<std::string, std::uint16_t>> split_host_port(
    std::string_view addr);

}  // namespace jovix::api
