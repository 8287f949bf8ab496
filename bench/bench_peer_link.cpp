// The encrypted peer link against the primitives beneath it.
// - Throughput: 32 MiB through a PeerLink over TCP on loopback (frames,
//   pump tasks, pipes, a handshake done beforehand) against OpenSSL's
//   ChaCha20-Poly1305 sealing and opening the same 16 KiB buffers in one
//   thread. Prints "ratio link / cipher".
// - Handshake: one IK handshake pair (both sides, in memory) against the ten
//   bare X25519 operations it performs (two key generations, eight
//   agreements). Prints "ratio handshake / X25519".
#include "base/runtime.h"
#include "wumbra/pipe/peer_handshake.h"

#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>

namespace {

namespace asio = boost::asio;
using namespace wumbra;

// Two pairs of benchmarks set protocol code against its bare cryptography. open_pair runs both
// ends of a handshake as coroutines on the runtime's executor and returns two connected links; the
// throughput benchmark then writes to one while reading from the other. The cipher benchmark
// handles the same number of bytes per pass on the calling thread. The handshake pair passes its
// messages directly between two state objects, with no socket. Most failures abort, since a
// partial pass would give a meaningless time.
constexpr std::size_t kChunk = 16384;
// An exact multiple of kChunk: 33,554,432 / 16,384 = 2048 chunks. Otherwise the writer would send
// more than the reader counts, and the rest would spill into the next pass.
constexpr std::size_t kTotal = 32u << 20;

// near is the side that connects, far the side that accepts.
struct LinkPair {
  PeerLink near, far;
};

LinkPair open_pair() {
  auto ex = mirvane::base::agent_runtime().executor();
  const KeyPair a = *generate_keypair(), b = *generate_keypair();
  // Port 0 lets the system choose a free port. The acceptor is already listening here, so the
  // connect below can succeed even before the accepting coroutine has run.
  asio::ip::tcp::acceptor acc(ex, {asio::ip::make_address("127.0.0.1"), 0});
  const auto port = acc.local_endpoint().port();
  // The coroutine lambdas capture nothing and take parameters instead: parameters live in the
  // coroutine's frame, while captures would vanish with the temporary lambda. acc is passed by
  // reference, so it must stay alive until far.get() returns.
  auto far = asio::co_spawn(
      ex,
      [](asio::ip::tcp::acceptor& acc, KeyPair b) -> asio::awaitable<PeerLink> {
        auto [ec, sock] = co_await acc.async_accept(asio::as_tuple(asio::use_awaitable));
        if (ec) std::abort();
        // Read before the socket is moved into the stream, as it can't be asked afterwards.
        const auto from = sock.remote_endpoint().address();
        auto s = std::make_shared<TcpStream>(std::move(sock));
        ResponderKeys keys;
        keys.identity = b;
        auto hs = co_await accept_peer_handshake(*s, from, keys);
        if (!hs) std::abort();
        co_return peer_link_start(s, std::move(hs->transport));
      }(acc, b),
      asio::use_future);
  auto near = asio::co_spawn(
      ex,
      [](std::uint16_t port, KeyPair a, Key32 b) -> asio::awaitable<PeerLink> {
        asio::ip::tcp::socket sock(co_await asio::this_coro::executor);
        auto [ec] = co_await sock.async_connect({asio::ip::make_address("127.0.0.1"), port},
                                                asio::as_tuple(asio::use_awaitable));
        if (ec) std::abort();
        // Turns off Nagle's algorithm, so a small write doesn't wait for earlier data to be
        // acknowledged.
        sock.set_option(asio::ip::tcp::no_delay(true));
        InitiateParams p;
        p.identity = a;
        // The public half of the same pair the accepting side uses as its identity; the initiator
        // has to know it beforehand.
        p.responder_key = b;
        auto link = co_await peer_noise_initiate(std::make_shared<TcpStream>(std::move(sock)), p);
        if (!link) std::abort();
        co_return *link;
      }(port, a, b.public_key),
      asio::use_future);
  // Both coroutines are started before either result is awaited, because each side of the
  // handshake waits for the other's messages.
  LinkPair pair{near.get(), far.get()};
  return pair;
}

void BM_PeerLinkLoopback(benchmark::State& state) {
  auto ex = mirvane::base::agent_runtime().executor();
  LinkPair links = open_pair();
  const Bytes chunk(kChunk, 0x5a);
  for (auto _ : state) {
    // Writer and reader run side by side; a writer alone could stall once the buffers between the
    // ends are full. chunk is passed by reference and outlives the loop.
    auto sent = asio::co_spawn(
        ex,
        [](PeerLink l, const Bytes& chunk) -> asio::awaitable<void> {
          for (std::size_t done = 0; done < kTotal; done += chunk.size())
            if (!co_await l->write_all(chunk)) std::abort();
        }(links.near, chunk),
        asio::use_future);
    auto got = asio::co_spawn(
        ex,
        [](PeerLink l) -> asio::awaitable<std::size_t> {
          Bytes buf(65536);
          std::size_t total = 0;
          // Counts bytes rather than reads, since one read may return any part of the data. A read
          // of 0 before the total is reached means the stream ended early.
          while (total < kTotal) {
            auto n = co_await l->read_some(buf);
            if (!n || *n == 0) std::abort();
            total += *n;
          }
          co_return total;
        }(links.far),
        asio::use_future);
    sent.get();
    benchmark::DoNotOptimize(got.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}
BENCHMARK(BM_PeerLinkLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ChaChaPolyBare(benchmark::State& state) {
  unsigned char key[32] = {1}, iv[12] = {0}, tag[16];
  std::vector<unsigned char> plain(kChunk, 0x5a), sealed(kChunk), opened(kChunk);
  EVP_CIPHER_CTX* enc = EVP_CIPHER_CTX_new();
  EVP_CIPHER_CTX* dec = EVP_CIPHER_CTX_new();
  for (auto _ : state) {
    for (std::size_t done = 0; done < kTotal; done += kChunk) {
      int len = 0;
      iv[4]++;
      EVP_EncryptInit_ex(enc, EVP_chacha20_poly1305(), nullptr, key, iv);
      EVP_EncryptUpdate(enc, sealed.data(), &len, plain.data(), static_cast<int>(kChunk));
      // Final is given the position after the 16,384 bytes already written; it adds no ciphertext
      // for this cipher but completes the tag, which can be fetched only after it.
      EVP_EncryptFinal_ex(enc, sealed.data() + len, &len);
      EVP_CIPHER_CTX_ctrl(enc, EVP_CTRL_AEAD_GET_TAG, 16, tag);
      EVP_DecryptInit_ex(dec, EVP_chacha20_poly1305(), nullptr, key, iv);
      EVP_DecryptUpdate(dec, opened.data(), &len, sealed.data(), static_cast<int>(kChunk));
      // The expected tag must be set before the final call, which returns 1 only when the tag
      // matches the data and so checks each round trip.
      EVP_CIPHER_CTX_ctrl(dec, EVP_CTRL_AEAD_SET_TAG, 16, tag);
      if (EVP_DecryptFinal_ex(dec, opened.data() + len, &len) != 1) std::abort();
    }
    benchmark::DoNotOptimize(opened.data());
  }
  EVP_CIPHER_CTX_free(enc);
  EVP_CIPHER_CTX_free(dec);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}
BENCHMARK(BM_ChaChaPolyBare)->Unit(benchmark::kMillisecond)->UseRealTime();

// The long-term keys are made once outside the loop, so the only key generations timed are the
// fresh ones each side makes per handshake.
void BM_IkHandshakePair(benchmark::State& state) {
  const KeyPair a = *generate_keypair(), b = *generate_keypair();
  for (auto _ : state) {
    HandshakeConfig ic, rc;
    ic.pattern = rc.pattern = NoisePattern::IK;
    // Both sides must use the same prologue: Noise mixes it into the handshake hash, and a
    // difference makes reading a message fail.
    ic.prologue = rc.prologue = peer_prologue(kGreetingPaired);
    ic.static_keys = a;
    ic.remote_static = b.public_key;
    rc.initiator = false;
    rc.static_keys = b;
    auto i = HandshakeState::create(ic);
    auto r = HandshakeState::create(rc);
    // The order is fixed by the pattern: the initiator writes first, the responder must read that
    // before it can answer, and split works only after both messages are done.
    auto m1 = i->write_message({});
    if (!r->read_message(*m1)) std::abort();
    auto m2 = r->write_message({});
    if (!i->read_message(*m2)) std::abort();
    benchmark::DoNotOptimize(i->split());
    benchmark::DoNotOptimize(r->split());
  }
}
BENCHMARK(BM_IkHandshakePair)->Unit(benchmark::kMicrosecond)->UseRealTime();

// In IK each side performs the agreements es, ss, ee and se, so two sides make 4 * 2 = 8, plus one
// fresh key pair each. The two inner loops repeat those counts.
void BM_X25519Bare(benchmark::State& state) {
  const KeyPair a = *generate_keypair(), b = *generate_keypair();
  for (auto _ : state) {
    for (int k = 0; k < 2; ++k) {
      unsigned char secret[32], pub[32];
      std::size_t len = sizeof pub;
      RAND_bytes(secret, sizeof secret);
      EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, secret, 32);
      EVP_PKEY_get_raw_public_key(key, pub, &len);
      benchmark::DoNotOptimize(pub);
      EVP_PKEY_free(key);
    }
    for (int k = 0; k < 8; ++k) {
      EVP_PKEY* own = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, a.private_key.data(), 32);
      EVP_PKEY* peer = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, b.public_key.data(), 32);
      EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(own, nullptr);
      unsigned char out[32];
      // Holds the buffer size going in and the length of the secret coming out.
      std::size_t len = sizeof out;
      EVP_PKEY_derive_init(ctx);
      EVP_PKEY_derive_set_peer(ctx, peer);
      EVP_PKEY_derive(ctx, out, &len);
      benchmark::DoNotOptimize(out);
      EVP_PKEY_CTX_free(ctx);
      EVP_PKEY_free(own);
      EVP_PKEY_free(peer);
    }
  }
}
BENCHMARK(BM_X25519Bare)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double link = reporter.time_of("BM_PeerLinkLoopback"), cipher = reporter.time_of("BM_ChaChaPolyBare");
  const double hs = reporter.time_of("BM_IkHandshakePair"), dh = reporter.time_of("BM_X25519Bare");
  // Both passes move kTotal bytes, so the ratio of times per pass is also the ratio per byte.
  if (link > 0 && cipher > 0) std::printf("ratio link / cipher: %.3f\n", link / cipher);
  if (hs > 0 && dh > 0) std::printf("ratio handshake / X25519: %.3f\n", hs / dh);
  benchmark::Shutdown();
}
