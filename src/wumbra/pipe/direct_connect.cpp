#include "wumbra/pipe/direct_connect.h"

#include "base/runtime.h"
#include "wumbra/pipe/texts.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <mutex>

namespace wumbra {

namespace asio = boost::asio;
using asio::ip::tcp;
using mirvane::base::Error;
using mirvane::base::Result;

namespace {

using Strand = asio::strand<asio::any_io_executor>;

// One endpoint's attempt; everything runs on the race's strand.
struct Attempt {
  explicit Attempt(Strand s) : resolver(s), socket(s), timer(s) {}
  tcp::resolver resolver;
  tcp::socket socket;
  asio::steady_timer timer;
  std::shared_ptr<TcpStream> stream;
  PeerLink link;
  bool expired = false;

  void drop() {
    boost::system::error_code ec;
    resolver.cancel();
    timer.cancel();
    socket.close(ec);
    if (stream) stream->close();
    if (link) link->close();
  }
};

std::string connect_error_text(const boost::system::error_code& ec) {
  if (ec == asio::error::connection_refused) return kRefused;
  if (ec == asio::error::access_denied || ec == asio::error::no_permission) return kBlocked;
  if (ec == asio::error::host_not_found || ec == asio::error::host_not_found_try_again ||
      ec == asio::error::no_data)
    return kNoAddress;
  return ec.message();
}

// Arms the attempt's timer: on expiry the attempt is marked and its
// connection closed, which ends whatever it waits for.
void arm(const std::shared_ptr<Attempt>& a, std::chrono::steady_clock::duration limit) {
  a->expired = false;
  a->timer.expires_after(limit);
  a->timer.async_wait([a](boost::system::error_code ec) {
    if (ec) return;
    a->expired = true;
    boost::system::error_code ignored;
    a->resolver.cancel();
    a->socket.close(ignored);
    if (a->stream) a->stream->close();
    if (a->link) a->link->close();
  });
}

asio::awaitable<Result<PeerLink>> run_attempt(std::shared_ptr<Attempt> a, DirectEndpoint ep,
                                              std::shared_ptr<const DialVariant> variant,
                                              DirectLimits limits) {
  arm(a, limits.connect);
  auto [rec, results] = co_await a->resolver.async_resolve(
      ep.host, std::to_string(ep.port), tcp::resolver::numeric_service,
      asio::as_tuple(asio::use_awaitable));
  if (a->expired) co_return Error(kTimedOut);
  if (rec) co_return Error(connect_error_text(rec));
  if (results.empty()) co_return Error(kNoAddress);
  auto [cec, used] = co_await asio::async_connect(a->socket, results,
                                                  asio::as_tuple(asio::use_awaitable));
  (void)used;
  a->timer.cancel();
  if (a->expired) co_return Error(kTimedOut);
  if (cec) co_return Error(connect_error_text(cec));
  boost::system::error_code ignored;
  a->socket.set_option(tcp::no_delay(true), ignored);
  a->stream = std::make_shared<TcpStream>(std::move(a->socket));
  arm(a, limits.handshake);
  auto link = co_await variant->handshake(a->stream);
  a->timer.cancel();
  if (a->expired) {
    if (link) (*link)->close();
    co_return Error(variant->handshake_timeout);
  }
  if (!link) {
    if (variant->handshake_failure) co_return variant->handshake_failure(std::move(link).error());
    co_return link;
  }
  if (!variant->exchange) co_return link;
  // The exchange runs on the link: its expiry closes the link, which ends
  // whatever the exchange waits for.
  a->link = *link;
  arm(a, limits.exchange);
  auto exchanged = co_await variant->exchange(*link);
  a->timer.cancel();
  (*link)->close();
  a->link.reset();
  if (a->expired) co_return Error(variant->exchange_timeout);
  if (!exchanged) co_return std::move(exchanged).error();
  co_return PeerLink{};
}

struct Race {
  explicit Race(Strand s) : strand(s), done(s, 1) {}
  Strand strand;
  // The attempts run on the strand; the caller reads the outcome under it.
  std::mutex m;
  std::vector<std::shared_ptr<Attempt>> attempts;
  std::vector<Error> failures;
  // The failures of attempts whose connection was made: the device itself
  // answered there.
  std::vector<Error> answered;
  std::optional<DirectLink> winner;
  std::size_t pending = 0;
  asio::experimental::concurrent_channel<void(boost::system::error_code)> done;
};

}  // namespace

namespace {

bool is_no_answer(const Error& e) {
  const std::string& m = e.message();
  return m.find(kTimedOut) != std::string::npos || m.find(translate("the device did not answer")) != std::string::npos;
}

// An answer of the device at one address says more than a network error
// at another (a refused code rather than an unreachable IPv6 address).
Error choose_race_outcome(const std::vector<Error>& answered, const std::vector<Error>& failures) {
  for (const Error& e : answered)
    if (!is_no_answer(e)) return e;
  return choose_race_error(failures);
}

}  // namespace

Error choose_race_error(const std::vector<Error>& failures) {
  for (const Error& e : failures)
    if (!is_no_answer(e)) return e;
  return failures.empty() ? Error(kTimedOut) : failures.front();
}

DialVariant paired_variant(KeyPair identity, Key32 responder_key) {
  DialVariant v;
  v.handshake = [identity, responder_key](std::shared_ptr<ByteStream> stream) {
    InitiateParams p;
    p.greeting = kGreetingPaired;
    p.identity = identity;
    p.responder_key = responder_key;
    return peer_noise_initiate(std::move(stream), p);
  };
  v.handshake_timeout = kHandshakeTimedOut;
  return v;
}

asio::awaitable<Result<DirectLink>> connect_over_endpoints(std::vector<DirectEndpoint> endpoints,
                                                           KeyPair identity, Key32 responder_key,
                                                           DirectLimits limits) {
  co_return co_await race_endpoints(std::move(endpoints), paired_variant(identity, responder_key),
                                    limits);
}

asio::awaitable<Result<DirectLink>> race_endpoints(std::vector<DirectEndpoint> endpoints,
                                                   DialVariant dial, DirectLimits limits) {
  if (endpoints.empty()) co_return Error(translate("no address to reach the device at"));
  auto variant = std::make_shared<const DialVariant>(std::move(dial));
  auto race = std::make_shared<Race>(asio::make_strand(mirvane::base::agent_runtime().executor()));
  race->pending = endpoints.size();
  for (const DirectEndpoint& ep : endpoints) {
    auto a = std::make_shared<Attempt>(race->strand);
    race->attempts.push_back(a);
    asio::co_spawn(
        race->strand,
        [](std::shared_ptr<Race> race, std::shared_ptr<Attempt> a, DirectEndpoint ep,
           std::shared_ptr<const DialVariant> variant,
           DirectLimits limits) -> asio::awaitable<void> {
          auto link = co_await run_attempt(a, ep, variant, limits);
          std::lock_guard lock(race->m);
          if (link && !race->winner) {
            race->winner = DirectLink{*link, ep};
            for (auto& other : race->attempts)
              if (other != a) other->drop();
            race->done.try_send(boost::system::error_code{});
          } else if (link) {
            if (*link) (*link)->close();
          } else if (!race->winner) {
            if (a->stream) race->answered.push_back(link.error());
            race->failures.push_back(std::move(link).error());
          }
          if (--race->pending == 0) race->done.try_send(boost::system::error_code{});
        }(race, a, ep, variant, limits),
        asio::detached);
  }
  auto [ec] = co_await race->done.async_receive(asio::as_tuple(asio::use_awaitable));
  if (ec) {
    // The caller gave up on the race: its attempts end now.
    asio::post(race->strand, [race] {
      std::lock_guard lock(race->m);
      for (auto& a : race->attempts) a->drop();
    });
  }
  std::lock_guard lock(race->m);
  if (race->winner) co_return *race->winner;
  co_return choose_race_outcome(race->answered, race->failures);
}

}  // namespace wumbra
