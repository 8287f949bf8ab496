/*
 * Runs both sides of the peer handshake against each other over in-memory pipes, and in one case
 * loopback TCP, then checks the encrypted link that results. The responder is started in the
 * background before the initiator is run to completion, because each side waits for bytes from the
 * other. Refusal cases compare the error seen at each end, so what a caller may learn is pinned
 * along with what is rejected. The pump cases keep the far side's transport in the test's own
 * hands, sealing frames under chosen nonces or leaving the stream unread. A test closes or drops
 * its streams before it waits for a background task that ends only with them.
 */
#include "wumbra/pipe/peer_handshake.h"

#include "base/runtime.h"
#include "run_async.h"
#include "wumbra/pipe/stream_test_support.h"
#include "wumbra/pipe/frame.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

namespace wumbra {
namespace {

namespace asio = boost::asio;
using mirvane::base::Result;
using mirvane::testing::run_async;
using mirvane::testing::start_async;

const asio::ip::address kLan = asio::ip::make_address("192.168.1.5");
const asio::ip::address kLocal = asio::ip::make_address("127.0.0.1");

// The runtime that peer_link_start also takes its strand from, so pipes, pumps and test coroutines
// share one executor.
asio::any_io_executor ex() { return mirvane::base::agent_runtime().executor(); }

KeyPair new_keys() { return *generate_keypair(); }

// Each call makes a new value, which the wrong-key rows rely on to differ from the key in force.
Key32 random_key() { return new_keys().private_key; }

// Everything a stream gives until its end.
asio::awaitable<std::string> drain(ByteStream& s) {
  std::string out;
  std::uint8_t buf[8192];
  for (;;) {
    auto n = co_await s.read_some(buf);
    // A failed read counts as an end, so callers compare the whole text to notice a stream that
    // broke early.
    if (!n || *n == 0) break;
    out.append(reinterpret_cast<char*>(buf), *n);
  }
  co_return out;
}

// Copies one stream into another, recording the bytes, until the first ends.
asio::awaitable<void> tap(std::shared_ptr<ByteStream> from, std::shared_ptr<ByteStream> to,
                          std::shared_ptr<std::string> seen) {
  std::uint8_t buf[65536];
  for (;;) {
    auto n = co_await from->read_some(buf);
    if (!n || *n == 0) break;
    // Recorded before it is passed on: once the receiving end has reacted to some bytes, they are
    // already in `seen`, and a test can check them while the tap still runs.
    seen->append(reinterpret_cast<char*>(buf), *n);
    auto st = co_await to->write_all(std::span(buf, *n));
    if (!st) break;
  }
  // Passes the end along; without it the reader behind `to` would go on waiting after `from` has
  // finished.
  to->shutdown_write();
}

// The responder on `s`: the handshake, then (on success) a link. The stream
// is closed on failure, as the listener drops it.
struct Responded {
  // Starts as an error so that a result nobody filled in cannot pass for a completed handshake.
  Result<PeerHandshake> handshake = mirvane::base::Error("not run");
  // Null unless the handshake succeeded.
  PeerLink link;
};

// The parameters are taken by value because the coroutine outlives the call that starts it; the
// shared pointer keeps the stream alive while accept_peer_handshake works on a reference to it.
asio::awaitable<Responded> respond(std::shared_ptr<ByteStream> s, ResponderKeys keys,
                                   asio::ip::address from = kLan) {
  Responded r;
  r.handshake = co_await accept_peer_handshake(*s, from, keys);
  if (r.handshake.ok()) {
    // Moves the transport into the pump, so the returned handshake is good only for its other
    // fields, such as greeting and peer_key.
    r.link = peer_link_start(s, std::move(r.handshake->transport));
  } else {
    // An initiator still waiting for an answer gets end of stream from this instead of waiting on.
    s->close();
  }
  co_return std::move(r);
}

// Without `code_key` the callback answers nullopt, meaning no pairing code is in force.
// ticket_check is left unset, so these keys refuse tickets until a test adds one.
ResponderKeys responder_keys(const KeyPair& id, std::optional<Key32> code_key = std::nullopt) {
  ResponderKeys k;
  k.identity = id;
  k.pairing_key = [code_key] { return code_key; };
  return k;
}

// Puts two taps between the ends to check the exact handshake bytes, the framing of application
// data and the closing of the link.
TEST(PeerHandshake, PairedLinkOnTheWire) {
  const KeyPair a = new_keys(), b = new_keys();
  // Two pipes joined by the taps: i_end to tap_i, then tap_r to r_end. Each tap copies one
  // direction, so both must run before the initiator can get an answer.
  auto [i_end, tap_i] = make_pipe(ex());
  auto [tap_r, r_end] = make_pipe(ex());
  auto to_responder = std::make_shared<std::string>();
  auto to_initiator = std::make_shared<std::string>();
  auto t1 = start_async(tap(tap_i, tap_r, to_responder));
  auto t2 = start_async(tap(tap_r, tap_i, to_initiator));
  auto responder = start_async(respond(r_end, responder_keys(b)));

  InitiateParams p;
  p.greeting = kGreetingPaired;
  p.identity = a;
  p.responder_key = b.public_key;
  auto link = run_async(peer_noise_initiate(i_end, p));
  ASSERT_TRUE(link.ok()) << link.error().full();
  Responded r = responder.get();
  ASSERT_TRUE(r.handshake.ok()) << r.handshake.error().full();
  EXPECT_EQ(r.handshake->greeting, 'K');
  EXPECT_EQ(r.handshake->peer_key, a.public_key);

  // 'K', then a 96-byte first message; the answer is one 48-byte message.
  ASSERT_EQ(to_responder->size(), 1u + 2 + 96);
  // The length is two bytes, high byte first: 0x0060 is 96. The explicit count of 3 is needed
  // because the literal holds a zero byte, which would otherwise end the string.
  EXPECT_EQ(to_responder->substr(0, 3), std::string("K\x00\x60", 3));
  ASSERT_EQ(to_initiator->size(), 2u + 48);
  EXPECT_EQ(to_initiator->substr(0, 2), std::string("\x00\x30", 2));

  // One write of 40,000 bytes leaves as three transport messages.
  std::string data(40000, '\0');
  // As 7 is odd, the pattern takes 256 different values before it repeats. Its first 64 bytes are
  // therefore distinctive enough to search for in the ciphertext below.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  auto received = run_async([](PeerLink from, PeerLink to, std::string data) -> asio::awaitable<std::string> {
    co_await put(*from, data);
    std::string got(data.size(), '\0');
    // Reads a known count, since both ends stay open here and waiting for an end of stream would
    // not return.
    auto st = co_await read_exact(*to, std::span(reinterpret_cast<std::uint8_t*>(got.data()), got.size()));
    EXPECT_TRUE(st.ok());
    co_return got;
  }(*link, r.link, data));
  EXPECT_EQ(received, data);
  std::vector<std::size_t> bodies;
  // Skips the greeting, the length and the first message, 99 bytes, leaving the transport frames.
  const std::string wire = to_responder->substr(1 + 2 + 96);
  for (std::size_t pos = 0; pos + 2 <= wire.size();) {
    // The casts matter where char is signed: a byte of 0x80 or more would sign-extend and spoil
    // the length. Bytes 0x40 0x10 give 16400.
    const std::size_t len = static_cast<std::uint8_t>(wire[pos]) << 8 | static_cast<std::uint8_t>(wire[pos + 1]);
    bodies.push_back(len);
    pos += 2 + len;
  }
  // The pump cuts what it reads into pieces of at most 16384 bytes and adds a 16-byte tag to each:
  // 40000 is 16384 + 16384 + 7232, giving bodies of 16400, 16400 and 7248.
  EXPECT_EQ(bodies, (std::vector<std::size_t>{16400, 16400, 7248}));
  EXPECT_EQ(wire.find(data.substr(0, 64)), std::string::npos) << "plaintext on the wire";

  // Closing one application end: the other reads what came before, then end.
  auto back = run_async([](PeerLink a, PeerLink b) -> asio::awaitable<std::string> {
    co_await put(*b, "bye");
    // Closing straight after the write checks that bytes already in the pipe are still sealed and
    // sent before the end.
    b->close();
    co_return co_await drain(*a);
  }(*link, r.link));
  EXPECT_EQ(back, "bye");
  // The application ends go before the taps are waited for: dropping them lets the pumps close the
  // wire streams, and a tap returns when its stream ends.
  link->reset();
  r.link.reset();
  t1.get();
  t2.get();
}

// Runs each combination of greeting, keys and origin, and checks the error at both ends, which
// often differ.
TEST(PeerHandshake, RefusalsOnBothSides) {
  const KeyPair a = new_keys(), b = new_keys(), other = new_keys();
  const Key32 code = random_key();
  struct Case {
    const char* name;
    std::uint8_t greeting;
    std::optional<Key32> responder_key;  // what the initiator expects
    std::optional<Key32> psk;            // the initiator's pairing key
    std::optional<Key32> code_in_force;  // the responder's
    std::string initiator_error;         // empty: success
    std::string responder_error;         // outermost message; empty: success
    bool relay_origin = false;           // a stream of the end-to-end service
  };
  const std::string closed = "the device closed the connection during the handshake";
  const std::string not_paired = "the device is not the one paired (its key does not match)";
  // A wrong responder key is found by the responder, which cannot read the first message and
  // closes, so the initiator sees only the closing. A wrong code key is found by the initiator
  // from the answer, after the responder has already finished without error.
  const std::vector<Case> cases = {
      {"paired", 'K', b.public_key, std::nullopt, std::nullopt, "", ""},
      {"paired, other responder key", 'K', other.public_key, std::nullopt, std::nullopt, closed,
       "handshake"},
      {"pairing", 'Q', b.public_key, code, code, "", ""},
      {"pairing, wrong code key", 'Q', b.public_key, random_key(), code, not_paired, ""},
      {"pairing, no code in force", 'Q', b.public_key, code, std::nullopt, closed, kNoCodeInForce},
      {"paired without a key", 'K', std::nullopt, std::nullopt, std::nullopt, kNoKeyForDevice,
       kEndOfStream},
      {"invitation request is not served", 'I', std::nullopt, std::nullopt, std::nullopt, closed,
       kUnexpectedGreeting},
      {"ticket request is not served", 'T', std::nullopt, std::nullopt, std::nullopt, closed,
       kUnexpectedGreeting},
      {"invitation request through the relay", 'I', std::nullopt, std::nullopt, std::nullopt, "", "",
       true},
      {"ticket request through the relay", 'T', std::nullopt, std::nullopt, std::nullopt, "", "", true},
      {"pairing through the relay", 'Q', b.public_key, code, code, "", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [i_end, r_end] = make_pipe(ex());
    ResponderKeys keys = responder_keys(b, c.code_in_force);
    keys.relay_origin = c.relay_origin;
    // The source is loopback in every row, so the 'I' and 'T' rows show that relay_origin admits
    // those greetings and a local address does not.
    auto responder = start_async(respond(r_end, keys, kLocal));
    InitiateParams p;
    p.greeting = c.greeting;
    p.identity = a;
    p.responder_key = c.responder_key;
    p.psk = c.psk;
    auto link = run_async(peer_noise_initiate(i_end, p));
    // In the row without a responder key the initiator fails before it sends anything; unless its
    // end is closed, the responder would wait for a greeting and get() would block.
    if (!link.ok()) i_end->close();
    Responded r = responder.get();
    EXPECT_EQ(link.ok() ? "" : link.error().full(), c.initiator_error);
    // Only the outermost message is compared here, while the initiator's error is compared in
    // full. For "handshake" the detail lies in the causes, which must not be empty.
    EXPECT_EQ(r.handshake.ok() ? "" : r.handshake.error().message(), c.responder_error);
    if (c.responder_error == "handshake") {
      EXPECT_FALSE(r.handshake.error().causes().empty());
    }
    // Both results are needed: with a wrong code key the responder succeeds alone.
    if (link.ok() && r.handshake.ok()) {
      // The keys agree: a line goes through both ways.
      auto echo = run_async([](PeerLink x, PeerLink y) -> asio::awaitable<std::string> {
        co_await put(*x, "hi");
        x->shutdown_write();
        co_return co_await drain(*y);
      }(*link, r.link));
      EXPECT_EQ(echo, "hi");
    }
  }
}

// Writes raw bytes in place of an initiator and checks that a refused peer gets no byte back,
// whatever the reason.
TEST(PeerHandshake, ResponderRefusesRawGreetingsWithoutAnswering) {
  const KeyPair b = new_keys();
  struct Case {
    std::string wire;
    asio::ip::address from;
    std::string error;
  };
  // Truncated input and bad input are told apart. A lone "K" runs out of bytes and gives end of
  // stream, while "K", length 5 and "short" is a complete frame whose body is no valid first
  // message, so the handshake itself fails.
  const std::vector<Case> cases = {
      {"B", kLan, kUnexpectedGreeting},
      {std::string("A\x00\x18", 3) + std::string(24, 't'), kLan, kUnexpectedGreeting},
      {"T", kLocal, kUnexpectedGreeting},
      {"I", asio::ip::make_address("::1"), kUnexpectedGreeting},
      {"", kLan, kEndOfStream},
      {"K", kLan, kEndOfStream},
      {std::string("K\x00\x05short", 8), kLan, "handshake"},
      {std::string("K\x00\x00", 3), kLan, "handshake"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wire);
    auto [i_end, r_end] = make_pipe(ex());
    auto got = run_async([](std::shared_ptr<PipeEnd> i, std::shared_ptr<PipeEnd> r, Case c,
                            ResponderKeys k) -> asio::awaitable<std::pair<std::string, std::string>> {
      co_await put(*i, c.wire);
      // Ends the input so that the responder meets the end instead of waiting for the rest of a
      // cut message.
      i->shutdown_write();
      auto hs = co_await accept_peer_handshake(*r, c.from, k);
      // Closed before draining, because drain returns only once the other end has finished.
      r->close();
      std::string answer = co_await drain(*i);
      co_return std::pair(hs.ok() ? "" : hs.error().message(), answer);
    }(i_end, r_end, c, responder_keys(b, random_key())));
    EXPECT_EQ(got.first, c.error);
    EXPECT_EQ(got.second, "") << "nothing is answered";
  }
}

// 'A': the ticket frame, its check, then NNpsk0 keyed by what the check
// gave; no key of either side's identity is involved.
TEST(PeerHandshake, TicketLinksNeedTheTicketsKey) {
  const KeyPair b = new_keys();
  const Key32 key = random_key();
  const Bytes ticket(24, 7);
  struct Case {
    const char* name;
    bool served;     // the responder checks tickets at all
    Bytes sent;      // the ticket presented
    Key32 psk;       // the initiator's key
    std::string responder_error;
  };
  const std::vector<Case> cases = {
      {"its ticket and key", true, ticket, key, ""},
      {"another key", true, ticket, random_key(), "handshake"},
      {"a refused ticket", true, Bytes(23, 7), key, kNoTicketAccepted},
      {"tickets not served", false, ticket, key, kUnexpectedGreeting},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResponderKeys keys = responder_keys(b);
    // Left unset, the check makes the responder treat 'A' as an unexpected greeting. When set, it
    // refers to `ticket` and `key`, which outlive the responder since its result is collected in
    // the same pass.
    if (c.served)
      keys.ticket_check = [&](std::span<const std::uint8_t> t) -> Result<Key32> {
        // Tells tickets apart by length alone, which is enough here: the refused one has 23 bytes,
        // the good one 24.
        if (t.size() != ticket.size()) return mirvane::base::Error(kNoTicketAccepted);
        return key;
      };
    auto [i_end, r_end] = make_pipe(ex());
    auto responder = start_async(respond(r_end, keys));
    auto link = run_async(peer_ticket_initiate(i_end, c.sent, c.psk));
    if (!link.ok()) i_end->close();
    Responded r = responder.get();
    EXPECT_EQ(r.handshake.ok() ? "" : r.handshake.error().message(), c.responder_error);
    // The initiator gets the same error for a wrong key, a refused ticket and an unserved
    // greeting, so it cannot tell which one it was.
    EXPECT_EQ(link.ok() ? "" : link.error().full(), c.responder_error.empty() ? "" : kTicketRefused);
    if (r.handshake.ok()) {
      EXPECT_EQ(r.handshake->greeting, 'A');
      // The initiator presents no identity key in this handshake, so there is none to report.
      EXPECT_FALSE(r.handshake->peer_key);
    }
  }
}

// The responder acts by hand after the handshake: it sends transport
// messages with chosen nonces and bodies to a real link.
TEST(PeerLinkPump, AlteredReplayedOrReorderedFramesEndTheLink) {
  // The nonce is not on the wire: the receiving pump counts frames from 0 and opens each under its
  // own count. A frame sealed under another number therefore fails to open.
  struct Sent {
    std::uint64_t nonce;
    std::string text;
    bool alter = false;
    bool empty = false;
  };
  struct Case {
    const char* name;
    std::vector<Sent> frames;
    std::string readable;  // what the application reads before end of stream
  };
  // In "replayed", the second copy was sealed under 0 but is opened under 1, so it fails and "two"
  // is never reached. In "reordered", the first frame was sealed under 1 and is opened under 0, so
  // nothing is readable. An empty body is shorter than a tag and ends the link too. Text opened
  // before the bad frame is still delivered.
  const std::vector<Case> cases = {
      {"in order", {{0, "one"}, {1, "two"}}, "onetwo"},
      {"replayed", {{0, "one"}, {0, "one"}, {1, "two"}}, "one"},
      {"reordered", {{1, "two"}, {0, "one"}}, ""},
      {"altered", {{0, "one"}, {1, "two", true}, {2, "three"}}, "one"},
      {"empty body", {{0, "one"}, {1, "", false, true}, {2, "three"}}, "one"},
  };
  const KeyPair a = new_keys(), b = new_keys();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [i_end, r_end] = make_pipe(ex());
    auto responder = start_async(
        [](std::shared_ptr<PipeEnd> r, ResponderKeys k, std::vector<Sent> frames)
            -> asio::awaitable<bool> {
          auto hs = co_await accept_peer_handshake(*r, kLan, k);
          if (!hs) co_return false;
          for (const Sent& s : frames) {
            Bytes ct;
            const Bytes pt(s.text.begin(), s.text.end());
            EXPECT_TRUE(hs->transport.send.encrypt(s.nonce, pt, ct).ok());
            if (s.alter) ct[0] ^= 1;
            if (s.empty) ct.clear();
            auto st = co_await write_frame(*r, ct);
            // The link may have closed already because of an earlier bad frame, so a failed write
            // is expected here.
            if (!st) break;
          }
          // A bad frame ends the link before this; valid ones end it here.
          r->shutdown_write();
          // Holds the raw stream until the link under test has closed its side.
          co_await drain(*r);
          co_return true;
        }(r_end, responder_keys(b), c.frames));
    InitiateParams p;
    p.identity = a;
    p.responder_key = b.public_key;
    auto link = run_async(peer_noise_initiate(i_end, p));
    ASSERT_TRUE(link.ok()) << link.error().full();
    // The first star opens the Result, the second the link pointer.
    EXPECT_EQ(run_async(drain(**link)), c.readable);
    // Dropping the application end stops the pump, and the other side sees
    // its stream end.
    link->reset();
    EXPECT_TRUE(responder.get());
  }
}

TEST(PeerLinkPump, ShuttingDownTheApplicationEndSendsWhatWasWrittenThenStops) {
  const KeyPair a = new_keys(), b = new_keys();
  auto [i_end, r_end] = make_pipe(ex());
  auto responder = start_async(respond(r_end, responder_keys(b)));
  InitiateParams p;
  p.identity = a;
  p.responder_key = b.public_key;
  auto link = run_async(peer_noise_initiate(i_end, p));
  ASSERT_TRUE(link.ok());
  Responded r = responder.get();
  ASSERT_TRUE(r.handshake.ok());
  auto [far, near] = run_async([](PeerLink mine, PeerLink theirs)
                                   -> asio::awaitable<std::pair<std::string, std::string>> {
    co_await put(*mine, std::string(100000, 'z'));
    // The pump's read ends once the buffered bytes are taken: 100000 is 6 x 16384 + 1696, so
    // several frames must still leave. It then shuts down the wire and stops, which closes both of
    // its ends.
    mine->shutdown_write();
    std::string far = co_await drain(*theirs);
    // No half-close: the near end reads end of stream too.
    std::string near = co_await drain(*mine);
    co_return std::pair(far, near);
  }(*link, r.link));
  EXPECT_EQ(far, std::string(100000, 'z'));
  EXPECT_EQ(near, "");
}

TEST(PeerLinkPump, WorksOverTcpInBothDirectionsAtOnce) {
  const KeyPair a = new_keys(), b = new_keys();
  // Port 0 lets the system pick a free one, read back on the next line for the client.
  asio::ip::tcp::acceptor acceptor(ex(), {kLocal, 0});
  const auto port = acceptor.local_endpoint().port();
  // The lambda captures nothing because the lambda object is gone when this statement ends, while
  // the coroutine runs on. The acceptor is passed by reference and stays alive until server.get().
  auto server = start_async([](asio::ip::tcp::acceptor& acc, ResponderKeys k) -> asio::awaitable<PeerLink> {
    auto [ec, sock] = co_await acc.async_accept(asio::as_tuple(asio::use_awaitable));
    EXPECT_FALSE(ec);
    // Read before the socket is moved into the stream.
    const auto from = sock.remote_endpoint().address();
    auto s = std::make_shared<TcpStream>(std::move(sock));
    Responded r = co_await respond(s, k, from);
    EXPECT_TRUE(r.handshake.ok());
    co_return r.link;
  }(acceptor, responder_keys(b)));
  auto link = run_async([](std::uint16_t port, KeyPair a, Key32 b) -> asio::awaitable<Result<PeerLink>> {
    asio::ip::tcp::socket sock(ex());
    auto [ec] = co_await sock.async_connect({kLocal, port}, asio::as_tuple(asio::use_awaitable));
    if (ec) co_return mirvane::base::Error(ec.message());
    InitiateParams p;
    p.identity = a;
    p.responder_key = b;
    co_return co_await peer_noise_initiate(std::make_shared<TcpStream>(std::move(sock)), p);
  }(port, a, b.public_key));
  ASSERT_TRUE(link.ok()) << link.error().full();
  PeerLink far = server.get();
  ASSERT_TRUE(far);
  std::string up(1 << 20, '\0'), down(1 << 20, '\0');
  for (std::size_t i = 0; i < up.size(); ++i) {
    // The periods 251 and 241 do not divide the pump's 16384-byte pieces (the remainders are 69
    // and 237), so neighbouring pieces that changed places would show, as would data from the
    // wrong direction.
    up[i] = static_cast<char>(i % 251);
    down[i] = static_cast<char>(i % 241);
  }
  auto send_and_close = [](PeerLink l, std::string data) -> asio::awaitable<void> {
    co_await put(*l, data);
  };
  auto s1 = start_async(send_and_close(*link, up));
  auto s2 = start_async(send_and_close(far, down));
  // Both readers start before the writers are waited for, since a write can stall once the buffers
  // on the way are full. They count bytes because the links stay open.
  auto got_far = start_async([](PeerLink l, std::size_t n) -> asio::awaitable<std::string> {
    std::string got(n, '\0');
    EXPECT_TRUE((co_await read_exact(*l, std::span(reinterpret_cast<std::uint8_t*>(got.data()), n))).ok());
    co_return got;
  }(far, up.size()));
  auto got_near = start_async([](PeerLink l, std::size_t n) -> asio::awaitable<std::string> {
    std::string got(n, '\0');
    EXPECT_TRUE((co_await read_exact(*l, std::span(reinterpret_cast<std::uint8_t*>(got.data()), n))).ok());
    co_return got;
  }(*link, down.size()));
  s1.get();
  s2.get();
  // Compared inside EXPECT_TRUE so that a failure does not print a mebibyte of data.
  EXPECT_TRUE(got_far.get() == up);
  EXPECT_TRUE(got_near.get() == down);
  // The far side going away ends the near side's reading.
  far->close();
  far.reset();
  EXPECT_EQ(run_async(drain(**link)), "");
}

}  // namespace
}  // namespace wumbra

namespace wumbra {
namespace {

// A link whose far side is driven by hand after the handshake.
struct RawFar {
  PeerLink link;                     // the application end under test
  std::shared_ptr<PipeEnd> far;      // the far side's raw stream
  // Set only when the handshake succeeded. The test supplies the nonces itself, counting from 0
  // separately for `send` and `receive`.
  std::optional<Transport> transport;
};

// Calls accept_peer_handshake directly, not respond(), so no pump runs on the far side and the
// test owns its stream and transport. The limits apply to the near link only. On failure `link`
// stays null, which callers must check: ASSERT macros cannot be used in a function that returns a
// value.
RawFar raw_far(PumpLimits limits) {
  const KeyPair a = *generate_keypair(), b = *generate_keypair();
  auto [i_end, r_end] = make_pipe(ex());
  auto hs = start_async(accept_peer_handshake(*r_end, kLan, responder_keys(b)));
  InitiateParams p;
  p.identity = a;
  p.responder_key = b.public_key;
  p.limits = limits;
  auto link = run_async(peer_noise_initiate(i_end, p));
  RawFar r;
  auto got = hs.get();
  EXPECT_TRUE(link.ok() && got.ok());
  if (!link.ok() || !got.ok()) return r;
  r.link = *link;
  r.far = r_end;
  r.transport = std::move(got->transport);
  return r;
}

TEST(PeerLinkPump, AFrameWriteThatDoesNotFinishEndsTheLink) {
  PumpLimits limits;
  // Short, so the stall ends the test quickly; the pump arms this timer afresh for each write to
  // the stream.
  limits.frame_write = std::chrono::milliseconds(200);
  RawFar r = raw_far(limits);
  ASSERT_TRUE(r.link);
  // The far side never reads: its pipe fills and the pump's write stalls.
  auto wrote = run_async([](PeerLink l) -> asio::awaitable<bool> {
    const std::string chunk(65536, 'w');
    // 64 x 65536 bytes is 4 MiB, meant to exceed what the pipes and the pump can hold together.
    // When the timer stops the pump it closes the application pipe, and the write waiting there
    // fails.
    for (int i = 0; i < 64; ++i) {
      auto st = co_await l->write_all(
          std::span(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()));
      if (!st) co_return false;
    }
    co_return true;
  }(r.link));
  EXPECT_FALSE(wrote) << "4 MiB went into a link whose far side reads nothing";
  EXPECT_EQ(run_async(drain(*r.link)), "");
}

TEST(PeerLinkPump, WritesStillLeaveAfterTheFarSideEnded) {
  PumpLimits limits;
  limits.outbound_grace = std::chrono::seconds(60);  // generous: only its existence matters
  RawFar r = raw_far(limits);
  ASSERT_TRUE(r.link);
  auto late = run_async([](RawFar& r) -> asio::awaitable<std::string> {
    Bytes ct;
    const Bytes hello{'h', 'e', 'l', 'l', 'o'};
    EXPECT_TRUE(r.transport->send.encrypt(0, hello, ct).ok());
    EXPECT_TRUE((co_await write_frame(*r.far, ct)).ok());
    r.far->shutdown_write();
    // The application reads what came, then end of stream...
    EXPECT_EQ(co_await drain(*r.link), "hello");
    // ...and what it writes now still reaches the far side.
    co_await put(*r.link, "late");
    auto frame = co_await read_frame(*r.far);
    if (!frame) co_return std::string("no frame: ") + frame.error().full();
    Bytes pt;
    // Nonce 0 again: this is the first frame in the other direction, which has its own count.
    if (!r.transport->receive.decrypt(0, *frame, pt)) co_return std::string("undecryptable");
    co_return std::string(pt.begin(), pt.end());
  }(r));
  EXPECT_EQ(late, "late");
  // Stops the pump now; otherwise it would stay until the grace period of 60 seconds ran out.
  r.link->close();
}

// Frames from the far side arrive in pieces that cut them anywhere (inside
// the length, across several frames), up to the largest body a frame holds:
// the application reads every byte in order.
TEST(PeerLinkPump, FramesCutAnywhereOnTheWayArriveWhole) {
  PumpLimits limits;
  // The application reads only after all pieces are written, so its pipe must have room for
  // everything, which is under 200,000 bytes. This size also gives the pump its largest buffers: 1
  // MiB / 16384 is 64, capped at 16 frames.
  limits.pipe_capacity = 1 << 20;
  RawFar r = raw_far(limits);
  ASSERT_TRUE(r.link);
  std::string expected;
  Bytes wire;
  std::uint64_t nonce = 0;
  // The most plaintext a frame can carry. The pump seals at most 16384 bytes per frame itself but
  // must accept frames up to this size.
  const std::size_t largest = kMaxFrameBody - kTagLen;
  for (std::size_t len : {std::size_t{1}, std::size_t{5}, std::size_t{16384}, largest, std::size_t{3}, largest,
                          std::size_t{40000}, std::size_t{2}}) {
    Bytes pt(len);
    // The length enters the pattern so that frames of different sizes begin differently: 5, 36 for
    // the one of 5 bytes, 3, 34 for the one of 3.
    for (std::size_t i = 0; i < len; ++i) pt[i] = static_cast<std::uint8_t>((i * 31 + len) % 256);
    expected.append(pt.begin(), pt.end());
    Bytes ct;
    // Must rise by one per frame in wire order, matching the receiving pump's count.
    ASSERT_TRUE(r.transport->send.encrypt(nonce++, pt, ct).ok());
    const Bytes frame = encode_frame(ct);
    wire.insert(wire.end(), frame.begin(), frame.end());
  }
  auto got = run_async([](RawFar& r, Bytes wire) -> asio::awaitable<std::string> {
    // Pieces of 1, 3, 70001, 7, ... bytes.
    const std::size_t sizes[] = {1, 3, 70001, 7, 2, 65539, 11};
    std::size_t at = 0;
    for (std::size_t k = 0; at < wire.size(); ++k) {
      // The sizes repeat in a cycle, and the last piece is cut to what remains.
      const std::size_t n = std::min(sizes[k % std::size(sizes)], wire.size() - at);
      EXPECT_TRUE((co_await r.far->write_all(std::span(wire.data() + at, n))).ok());
      at += n;
    }
    r.far->shutdown_write();
    co_return co_await drain(*r.link);
  }(r, wire));
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
  r.link->close();
}

}  // namespace
}  // namespace wumbra

namespace wumbra {
namespace {

// Checks the default refusal of a ticket: with no ticket_check set, respond() fails on the
// greeting and closes the stream, and the initiator reports that closing as a refused ticket.
TEST(PeerHandshake, TicketHandshakeAnsweredByAClosedConnectionIsRefused) {
  const KeyPair b = *generate_keypair();
  auto [i_end, r_end] = make_pipe(ex());
  auto responder = start_async(respond(r_end, responder_keys(b)));
  auto link = run_async(peer_ticket_initiate(i_end, Bytes(24, 7), generate_keypair()->private_key));
  ASSERT_FALSE(link.ok());
  EXPECT_EQ(link.error().full(), kTicketRefused);
  // This listener does not serve tickets yet.
  Responded r = responder.get();
  ASSERT_FALSE(r.handshake.ok());
  EXPECT_EQ(r.handshake.error().full(), kUnexpectedGreeting);
}

}  // namespace
}  // namespace wumbra
