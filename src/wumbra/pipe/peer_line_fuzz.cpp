// Fuzz target: a reply on a link as peer_send_request reads it (one line,
// lossy UTF-8, the JSON value and its error member), and the bytes after it.
#include "wumbra/pipe/fuzz_support.h"
#include "wumbra/pipe/json_line.h"
#include "wumbra/pipe/memory_pipe.h"

#include "base/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace wumbra;
  const Bytes input(data, data + size);
  const std::string lossy = utf8_lossy(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!mirvane::base::is_valid_utf8(lossy)) __builtin_trap();
  fuzzing::run([&](boost::asio::any_io_executor ex) -> boost::asio::awaitable<void> {
    auto [mine, other] = make_pipe(ex);
    const auto written = co_await other->write_all(input);
    if (!written.ok()) co_return;
    other->shutdown_write();
    mirvane::base::codec::Value req = mirvane::base::codec::Value::object();
    req.set("check", true);
    auto reply = co_await peer_send_request(*mine, req);
    (void)reply;
    // Whatever followed the line is still readable.
    std::uint8_t buf[4096];
    for (;;) {
      auto n = co_await mine->read_some(buf);
      if (!n || *n == 0) break;
    }
  });
  return 0;
}
