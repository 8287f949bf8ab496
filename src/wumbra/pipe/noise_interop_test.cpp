// Our handshakes and link against a second Noise implementation (Debian's
// python3-dissononce) speaking the link's wire over TCP on loopback, as
// responder and as initiator.
#include "base/runtime.h"
#include "run_async.h"
#include "wumbra/pipe/stream_test_support.h"
#include "wumbra/pipe/json_line.h"
#include "wumbra/pipe/peer_handshake.h"

#include "base/codec/parse.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>

namespace wumbra {
namespace {

namespace asio = boost::asio;
namespace codec = mirvane::base::codec;
using mirvane::base::Error;
using mirvane::base::Result;
using mirvane::base::Status;
using mirvane::testing::run_async;
using mirvane::testing::start_async;

// The same size is used in both directions, so each side knows exactly where the payload ends and
// the stream should close.
constexpr std::size_t kPayload = 40000;

// Lowercase, high nibble first: 0x3c becomes "3c". Keys go to the script in this form, and its
// digest is compared with it as text, so the case matters.
std::string hex(std::span<const std::uint8_t> b) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (auto c : b) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// The peer script as a child, its output read line by line.
class Peer {
 public:
  // popen runs the command through a shell and args is not quoted, so it may hold only plain
  // words, digits and dashes. With stderr joined to stdout, a script error shows up in the text
  // that finish() returns.
  explicit Peer(const std::string& args) {
    const std::string cmd = std::string(MIRVANE_SYSTEM_PYTHON) + " " MIRVANE_SOURCE_DIR
                            "/src/wumbra/pipe/noise_peer_test.py " + args + " 2>&1";
    f_ = popen(cmd.c_str(), "r");
  }
  // pclose waits for the child, so a test that returns early on an ASSERT still blocks here until
  // the script ends.
  ~Peer() {
    if (f_) pclose(f_);
  }
  // Blocks until the script prints a line or ends. End of output and a blank line both come back
  // as the empty string, and a line over 4095 characters arrives in pieces.
  std::string line() {
    char buf[4096];
    if (!f_ || !fgets(buf, sizeof buf, f_)) return "";
    std::string s(buf);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  // The rest of its output and its exit status.
  std::pair<std::string, int> finish() {
    std::string rest, l;
    while (!(l = line()).empty()) rest += l + "\n";
    // To be called once: clearing f_ afterwards keeps the destructor from closing the stream a
    // second time. A child ended by a signal has no exit status and is reported as -1.
    int status = pclose(f_);
    f_ = nullptr;
    return {rest, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
  }

 private:
  FILE* f_ = nullptr;
};

// A repeating pattern that both sides can compute without sending it. With mul 7 and mod 256, byte
// 37 is 259 % 256 = 3; with mul 1 and mod 251, byte 251 is 0 again. Each direction has its own
// pattern, so an echo of our bytes would not pass for the answer.
std::string payload_bytes(std::size_t n, int mul, int mod) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * mul) % mod);
  return s;
}

// Gives all n bytes or an error; a stream that ends early never yields a shortened string.
asio::awaitable<Result<std::string>> read_n(ByteStream& s, std::size_t n) {
  std::string got(n, '\0');
  auto st = co_await read_exact(s, std::span(reinterpret_cast<std::uint8_t*>(got.data()), n));
  if (!st) co_return std::move(st).error();
  co_return got;
}

// Our initiator against the script's responder: the request, the digest of
// what arrived, the script's bytes back, then end of stream.
// With a ticket the link is opened by the ticket handshake instead.
struct TicketParams {
  Bytes ticket;
  Key32 key;
};

// Link and stream failures come back as the Status, so a caller can also expect them. Wrong
// content is recorded with EXPECT, since the plain return inside ASSERT cannot be used in a
// coroutine.
asio::awaitable<Status> talk_as_initiator(std::uint16_t port, InitiateParams p,
                                          std::optional<TicketParams> ticket = std::nullopt) {
  asio::ip::tcp::socket sock(mirvane::base::agent_runtime().executor());
  auto [ec] = co_await sock.async_connect({asio::ip::make_address("127.0.0.1"), port},
                                          asio::as_tuple(asio::use_awaitable));
  if (ec) co_return Error(ec.message());
  auto stream = std::make_shared<TcpStream>(std::move(sock));
  // A placeholder, because a Result must hold something; one of the two branches below replaces
  // it.
  Result<PeerLink> link = Error("not opened");
  if (ticket) {
    link = co_await peer_ticket_initiate(stream, ticket->ticket, ticket->key);
  } else {
    link = co_await peer_noise_initiate(stream, p);
  }
  if (!link) co_return std::move(link).error();
  const std::string payload = payload_bytes(kPayload, 7, 256);
  codec::Value req = codec::Value::object();
  req.set("size", static_cast<std::uint64_t>(kPayload));
  auto line = *encode_json_line(req);
  co_await put(**link, line);
  co_await put(**link, payload);
  auto reply_line = co_await peer_read_line(**link);
  if (!reply_line || !*reply_line) co_return Error("no reply line");
  auto reply = codec::parse(**reply_line);
  if (!reply) co_return std::move(reply).error();
  // The digest covers the payload alone, whereas the message sizes summed below include the
  // request line as well.
  const auto digest =
      sha256(std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()));
  EXPECT_EQ(reply->find("sha256")->as_string(), hex(digest));
  std::size_t total = 0;
  // The script lists the plaintext size of each transport message it received. None may exceed the
  // limit, and together they must equal what was sent, so a lost or repeated chunk shows up here.
  for (const auto& m : reply->find("messages")->as_array()) {
    EXPECT_LE(m.as_u64(), kMaxTransportPlaintext);
    total += m.as_u64();
  }
  EXPECT_EQ(total, line.size() + payload.size());
  auto back = co_await read_n(**link, kPayload);
  if (!back) co_return std::move(back).error();
  EXPECT_TRUE(*back == payload_bytes(kPayload, 1, 251));
  std::uint8_t b;
  // Zero bytes read means end of stream; a one-byte buffer is enough to notice anything sent
  // beyond the payload.
  auto end = co_await (*link)->read_some(std::span(&b, 1));
  EXPECT_TRUE(end.ok() && *end == 0);
  co_return Status{};
}

TEST(NoiseInterop, OurInitiatorAgainstDissononceResponder) {
  const KeyPair ours = *generate_keypair(), theirs = *generate_keypair();
  const Key32 psk = generate_keypair()->private_key;
  struct Case {
    char greeting;
    const char* pattern;
    bool with_psk;
  };
  // 'T' and 'I' share the NN pattern and differ in the greeting byte, and through it in the
  // prologue.
  for (const Case& c : {Case{'K', "IK", false}, Case{'Q', "IKpsk2", true}, Case{'T', "NN", false},
                        Case{'I', "NN", false}}) {
    SCOPED_TRACE(std::string(1, c.greeting));
    Peer peer(fmt::format("respond {} {} {} {}", c.greeting, c.pattern, hex(theirs.private_key),
                          c.with_psk ? hex(psk) : "-"));
    // The script prints its listening port first, and reading that line keeps us from connecting
    // too early.
    const std::string port = peer.line();
    ASSERT_FALSE(port.empty());
    InitiateParams p;
    p.greeting = static_cast<std::uint8_t>(c.greeting);
    // Identity and responder key are set for 'T' and 'I' too, where peer_noise_initiate leaves
    // them unused.
    p.identity = ours;
    p.responder_key = theirs.public_key;
    if (c.with_psk) p.psk = psk;
    auto st = run_async(talk_as_initiator(static_cast<std::uint16_t>(std::stoi(port)), p));
    EXPECT_TRUE(st.ok()) << st.error().full();
    auto [out, code] = peer.finish();
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(out, "ok\n");
  }
}

TEST(NoiseInterop, TicketHandshakeAgainstDissononceResponder) {
  const Key32 key = generate_keypair()->private_key, other = generate_keypair()->private_key;
  const Bytes ticket(24, 0x3c);
  // With the pre-shared key at position 0, the tag of the first message already depends on it.
  // Under another key the script fails on that message and sends no answer, which we see as
  // kTicketRefused.
  for (bool right_key : {true, false}) {
    SCOPED_TRACE(right_key ? "the ticket's key" : "another key");
    Peer peer(fmt::format("respond A NNpsk0 - {}", hex(key)));
    const std::string port = peer.line();
    ASSERT_FALSE(port.empty());
    auto st = run_async(talk_as_initiator(static_cast<std::uint16_t>(std::stoi(port)), {},
                                          TicketParams{ticket, right_key ? key : other}));
    auto [out, code] = peer.finish();
    if (right_key) {
      EXPECT_TRUE(st.ok()) << st.error().full();
      EXPECT_EQ(code, 0) << out;
    } else {
      ASSERT_FALSE(st.ok());
      EXPECT_EQ(st.error().full(), kTicketRefused);
      EXPECT_NE(code, 0);
    }
  }
}

TEST(NoiseInterop, ResponderWithAnotherKeyIsRefused) {
  const KeyPair ours = *generate_keypair(), theirs = *generate_keypair();
  const KeyPair expected = *generate_keypair();
  Peer peer(fmt::format("respond K IK {} -", hex(theirs.private_key)));
  const std::string port = peer.line();
  ASSERT_FALSE(port.empty());
  InitiateParams p;
  p.identity = ours;
  // We encrypt to a key the script does not hold, so it cannot authenticate our first message and
  // closes. The error is therefore the one for a missing answer, not the one for a key that does
  // not match.
  p.responder_key = expected.public_key;
  auto st = run_async(talk_as_initiator(static_cast<std::uint16_t>(std::stoi(port)), p));
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().full(), "the device closed the connection during the handshake");
  EXPECT_NE(peer.finish().second, 0);
}

TEST(NoiseInterop, DissononceInitiatorAgainstOurResponder) {
  const KeyPair ours = *generate_keypair(), theirs = *generate_keypair();
  const Key32 psk = generate_keypair()->private_key;
  for (char g : {'K', 'Q'}) {
    SCOPED_TRACE(std::string(1, g));
    // Port 0 lets the system pick a free port, which is handed to the script below. The acceptor
    // listens from here on, so a connection made before async_accept runs waits in the queue.
    asio::ip::tcp::acceptor acceptor(mirvane::base::agent_runtime().executor(),
                                     {asio::ip::make_address("127.0.0.1"), 0});
    ResponderKeys keys;
    keys.identity = ours;
    keys.pairing_key = [psk] { return std::optional<Key32>(psk); };
    // The lambda captures nothing and takes its state as parameters: a coroutine's captures live
    // in the lambda object, which is gone after this statement. The acceptor is passed by
    // reference and stays alive because served.get() waits for the coroutine.
    auto served = start_async([](asio::ip::tcp::acceptor& acc, ResponderKeys keys)
                                  -> asio::awaitable<Result<Key32>> {
      auto [ec, sock] = co_await acc.async_accept(asio::as_tuple(asio::use_awaitable));
      if (ec) co_return Error(ec.message());
      const auto from = sock.remote_endpoint().address();
      auto stream = std::make_shared<TcpStream>(std::move(sock));
      auto hs = co_await accept_peer_handshake(*stream, from, keys);
      if (!hs) co_return std::move(hs).error();
      // Set for both greetings tried here, since the IK patterns carry the initiator's static key.
      const Key32 peer_key = *hs->peer_key;
      PeerLink link = peer_link_start(stream, std::move(hs->transport));
      auto line = co_await peer_read_line(*link);
      if (!line || !*line) co_return Error("no request line");
      auto req = codec::parse(**line);
      if (!req) co_return std::move(req).error();
      const std::size_t n = req->find("size")->as_u64();
      auto payload = co_await read_n(*link, n);
      if (!payload) co_return std::move(payload).error();
      EXPECT_TRUE(*payload == payload_bytes(n, 7, 256));
      codec::Value reply = codec::Value::object();
      reply.set("ok", true);
      reply.set("sha256", hex(sha256(std::span(
                              reinterpret_cast<const std::uint8_t*>(payload->data()), n))));
      co_await put(*link, *encode_json_line(reply));
      co_await put(*link, payload_bytes(n, 1, 251));
      // Ends our direction, which the script sees as end of stream. The read after it waits for
      // the script to close or send, so the link is not dropped while the script may still be
      // reading; its result does not matter.
      link->shutdown_write();
      std::uint8_t b;
      co_await link->read_some(std::span(&b, 1));
      co_return peer_key;
    }(acceptor, keys));
    Peer peer(fmt::format("initiate {} {} {} {} {} {} {}", acceptor.local_endpoint().port(), g,
                          g == 'K' ? "IK" : "IKpsk2", hex(theirs.private_key),
                          hex(ours.public_key), g == 'Q' ? hex(psk) : "-", kPayload));
    // Waits for our side first, so its error is reported before the script's exit code is looked
    // at.
    auto key = served.get();
    ASSERT_TRUE(key.ok()) << key.error().full();
    EXPECT_EQ(*key, theirs.public_key);
    auto [out, code] = peer.finish();
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(out, "ok\n");
  }
}

}  // namespace
}  // namespace wumbra
