#include "wumbra/pipe/direct_connect.h"

#include "base/runtime.h"
#include "run_async.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <future>
#include <list>

namespace wumbra {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using mirvane::base::Error;
using mirvane::testing::run_async;

asio::any_io_executor ex() { return mirvane::base::agent_runtime().executor(); }

// Loopback listeners standing for the endpoints of a device. Each accept loop
// runs on a strand of its own; the destructor closes the acceptor and every
// accepted connection on that strand and waits for the loop to end, so no
// handshake is still running on the runtime's threads once a test is over.
class Listeners {
 public:
  // A port nobody listens on. The socket stays bound without listening, so
  // connections are refused and no other program can take the port while the
  // test runs.
  DirectEndpoint refused() {
    auto s = std::make_shared<tcp::socket>(ex());
    s->open(tcp::v4());
    s->bind({asio::ip::make_address("127.0.0.1"), 0});
    reserved_.push_back(s);
    return {"127.0.0.1", s->local_endpoint().port()};
  }
  // Accepts connections and never answers.
  DirectEndpoint silent() { return start(std::nullopt); }
  // A responder holding `identity`.
  DirectEndpoint responder(const KeyPair& identity) { return start(identity); }

  ~Listeners() {
    for (auto& l : listeners_) {
      asio::post(l->strand, [l] {
        boost::system::error_code ec;
        l->acceptor.close(ec);
        for (auto& s : l->held) s->close();
      });
    }
    for (auto& l : listeners_) l->done.get_future().wait();
  }

 private:
  struct Listener {
    explicit Listener(asio::any_io_executor e)
        : strand(asio::make_strand(e)),
          acceptor(strand, tcp::endpoint{asio::ip::make_address("127.0.0.1"), 0}) {}
    asio::strand<asio::any_io_executor> strand;
    tcp::acceptor acceptor;
    std::vector<std::shared_ptr<TcpStream>> held;
    std::promise<void> done;
  };

  DirectEndpoint start(std::optional<KeyPair> identity) {
    auto l = std::make_shared<Listener>(ex());
    listeners_.push_back(l);
    asio::co_spawn(
        l->strand,
        [](std::shared_ptr<Listener> l, std::optional<KeyPair> identity) -> asio::awaitable<void> {
          for (;;) {
            auto [ec, sock] = co_await l->acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
            if (ec) co_return;
            auto s = std::make_shared<TcpStream>(std::move(sock));
            l->held.push_back(s);
            if (!identity) continue;
            ResponderKeys keys;
            keys.identity = *identity;
            auto hs = co_await accept_peer_handshake(*s, asio::ip::make_address("127.0.0.1"), keys);
            if (!hs) s->close();
            // The link itself is not served further.
          }
        }(l, identity),
        [l](std::exception_ptr) { l->done.set_value(); });
    return {"127.0.0.1", l->acceptor.local_endpoint().port()};
  }
  std::list<std::shared_ptr<Listener>> listeners_;
  std::list<std::shared_ptr<tcp::socket>> reserved_;
};

TEST(DirectConnect, RaceOverEndpoints) {
  const KeyPair me = *generate_keypair(), device = *generate_keypair(), stranger = *generate_keypair();
  Listeners l;
  const DirectEndpoint good = l.responder(device);
  // Short handshake limit: the silent listener never answers, so the limit
  // decides the outcome whatever the machine's speed.
  DirectLimits limits;
  limits.handshake = std::chrono::milliseconds(300);
  struct Case {
    const char* name;
    std::vector<DirectEndpoint> endpoints;
    std::string error;  // empty: a link through `good`
  };
  const std::vector<Case> cases = {
      {"no endpoints", {}, "no address to reach the device at"},
      {"refused", {l.refused()}, kRefused},
      {"silent", {l.silent()}, kHandshakeTimedOut},
      {"a refusal wins over a time-out", {l.silent(), l.refused()}, kRefused},
      // An address that fails at once loses to the device's own answer at
      // another.
      {"an answer wins over a refusal", {l.refused(), l.responder(stranger), l.refused()},
       "the device closed the connection during the handshake"},
      {"wrong device", {l.responder(stranger)},
       "the device closed the connection during the handshake"},
      {"first link wins", {l.refused(), l.silent(), good, l.responder(stranger)}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = run_async(connect_over_endpoints(c.endpoints, me, device.public_key, limits));
    if (c.error.empty()) {
      ASSERT_TRUE(got.ok()) << got.error().full();
      EXPECT_EQ(got->endpoint, good);
      got->link->close();
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().full(), c.error);
    }
  }
}

TEST(DirectConnect, UnresolvableNameFailsWithinTheConnectLimit) {
  const KeyPair me = *generate_keypair(), device = *generate_keypair();
  auto got = run_async(connect_over_endpoints({{"no-such-host.invalid", 1}}, me, device.public_key));
  ASSERT_FALSE(got.ok());
  // Without any resolver answer the connect limit ends the attempt instead.
  EXPECT_TRUE(got.error().message() == kNoAddress || got.error().message() == kTimedOut)
      << got.error().full();
}

TEST(DirectConnect, ErrorChoice) {
  struct Case {
    std::vector<std::string> failures;
    std::string chosen;
  };
  const std::vector<Case> cases = {
      {{"timed out", "refused", "blocked"}, "refused"},
      {{"handshake timed out", "timed out"}, "handshake timed out"},
      {{"the device did not answer", "timed out"}, "the device did not answer"},
      {{"the device did not answer", "blocked"}, "blocked"},
      {{"refused"}, "refused"},
  };
  for (const Case& c : cases) {
    std::vector<Error> errors;
    for (const auto& f : c.failures) errors.emplace_back(f);
    EXPECT_EQ(choose_race_error(errors).message(), c.chosen);
  }
  // Only the outermost message counts.
  std::vector<Error> errors{Error("timed out").context("x"), Error("refused")};
  EXPECT_EQ(choose_race_error(errors).full(), "x: timed out");
}

}  // namespace
}  // namespace wumbra
