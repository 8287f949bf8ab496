// Fuzz target: the frames an initiator reads after its first message: the
// responder's answer (which cannot authenticate here), then transport
// messages decrypted in order under a fixed key, as the link's inbound
// direction does.
#include "wumbra/pipe/frame.h"
#include "wumbra/pipe/fuzz_support.h"
#include "wumbra/pipe/memory_pipe.h"
#include "wumbra/pipe/peer_handshake.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace wumbra;
  static const KeyPair ours = *keypair_from_private(fuzzing::fixed_key(1));
  static const KeyPair theirs = *keypair_from_private(fuzzing::fixed_key(33));
  const Bytes input(data, data + size);
  fuzzing::run([&](boost::asio::any_io_executor ex) -> boost::asio::awaitable<void> {
    HandshakeConfig c;
    c.pattern = NoisePattern::IK;
    c.prologue = peer_prologue(kGreetingPaired);
    c.static_keys = ours;
    c.remote_static = theirs.public_key;
    c.fixed_ephemeral = fuzzing::fixed_key(50);
    auto hs = HandshakeState::create(c);
    if (!hs || !hs->write_message({})) __builtin_trap();
    auto [mine, other] = make_pipe(ex);
    const auto written = co_await other->write_all(input);
    if (!written.ok()) co_return;
    other->shutdown_write();
    auto answer = co_await read_frame(*mine);
    if (!answer) co_return;
    if (hs->read_message(*answer).ok()) __builtin_trap();
    const CipherState receive(fuzzing::fixed_key(7));
    Bytes plain;
    for (std::uint64_t n = 0;; ++n) {
      auto body = co_await read_frame(*mine);
      if (!body || !receive.decrypt(n, *body, plain)) break;
      if (plain.size() + kTagLen != body->size()) __builtin_trap();
    }
  });
  return 0;
}
