// Fuzz target: the responder side of a link fed with arbitrary initiator
// bytes: the greeting, frames and the first handshake message of 'K' and 'Q'.
#include "wumbra/pipe/fuzz_support.h"
#include "wumbra/pipe/memory_pipe.h"
#include "wumbra/pipe/peer_handshake.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace wumbra;
  static const KeyPair identity = *keypair_from_private(fuzzing::fixed_key(1));
  const Bytes input(data, data + size);
  fuzzing::run([&](boost::asio::any_io_executor ex) -> boost::asio::awaitable<void> {
    auto [initiator, responder] = make_pipe(ex);
    const auto written = co_await initiator->write_all(input);
    if (!written.ok()) co_return;
    initiator->shutdown_write();
    ResponderKeys keys;
    keys.identity = identity;
    keys.pairing_key = [] { return std::optional<Key32>(fuzzing::fixed_key(100)); };
    keys.fixed_ephemeral = fuzzing::fixed_key(50);
    auto hs = co_await accept_peer_handshake(*responder, boost::asio::ip::make_address("10.0.0.1"),
                                             keys);
    if (hs.ok() && hs->greeting != 'K' && hs->greeting != 'Q') __builtin_trap();
    if (hs.ok() && !hs->peer_key) __builtin_trap();
  });
  return 0;
}
