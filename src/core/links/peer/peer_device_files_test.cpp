// Another device reaching this computer's agent daemon through the device
// port: what it reads and writes through the daemon's file methods, with
// the real daemon behind the peer service.
#include "base/codec/codec.h"
#include "base/codec/parse.h"
#include "base/files.h"
#include "base/net/asio_names.h"
#include "base/runtime.h"
#include "core/links/agents/isolated_homes.h"
#include "core/links/peer/link_websocket.h"
#include "core/links/peer/peer_service.h"
#include "core/links/peer/peer_store.h"
#include "core/links/zorbel_bridge/daemon_slot.h"
#include "core/links/zorbel_bridge/zorbel_daemon.h"
#include "run_async.h"
#include "scoped_env.h"
#include "temp_home.h"
#include "wumbra/pipe/json_line.h"
#include "wumbra/pipe/memory_pipe.h"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>

namespace mirvane::core::peer {
namespace {

namespace codec = base::codec;
namespace fs = std::filesystem;

// Quotes and escapes a path as a JSON string literal, so that the tests can splice it into
// hand-written request text whatever characters the temporary folder's name holds.
std::string q(const fs::path& p) {
  std::string out;
  codec::append_json_string(out, p.native());
  return out;
}

// Asks for the daemon as a paired device does, then makes each call on the
// WebSocket of the link; every call's response as JSON.
asio::awaitable<std::vector<std::string>> calls_as_device(std::vector<std::string> requests) {
  // The pipe stands in for the network: the service gets `near` and this coroutine plays the
  // device on `far`. Both run on the agent runtime, so the service has to be spawned before the
  // first read below waits for its answer.
  auto [near, far] = wumbra::make_pipe(base::agent_runtime().executor());
  asio::co_spawn(
      base::agent_runtime().executor(),
      [near = near]() -> asio::awaitable<void> {
        (void)co_await serve_peer_connection(near, codec::parse(R"({"service":"zorbel"})").value(),
                                             LinkFrom::paired);
      },
      asio::detached);
  std::vector<std::string> out;
  // The service answers with one JSON line before the stream turns into a WebSocket. That line has
  // to be consumed first, or the WebSocket handshake would read it as its own reply.
  auto line = co_await wumbra::peer_read_line(*far);
  if (!line || !*line || **line != R"({"ok":true})") {
    out.push_back("no link: " + (line && *line ? **line : std::string("none")));
    co_return out;
  }
  auto ws = link_websocket(far);
  if (!ws) {
    out.push_back("no websocket: " + ws.error().full());
    co_return out;
  }
  auto [hec] = co_await ws->ws.async_handshake("device", "/", asio::as_tuple(asio::use_awaitable));
  if (hec) {
    out.push_back("handshake: " + hec.message());
    co_return out;
  }
  ws->ws.text(true);
  int id = 0;
  for (const auto& params : requests) {
    const std::string rid = std::to_string(++id);
    // Each request is given without its outer braces. The first one, `"method":"fs.read",...`,
    // becomes `{"type":"request","id":"1","method":"fs.read",...}`.
    const std::string text = R"({"type":"request","id":")" + rid + "\"," + params + "}";
    auto [wec, wn] = co_await ws->ws.async_write(asio::buffer(text), asio::as_tuple(asio::use_awaitable));
    if (wec) break;
    // The daemon may send other messages in between, so read on until a response carries this
    // request's id. Requests go out one at a time, which keeps `out` in the order of `requests`.
    for (;;) {
      beast::flat_buffer buf;
      auto [rec, rn] = co_await ws->ws.async_read(buf, asio::as_tuple(asio::use_awaitable));
      // A broken link ends the run with fewer answers than requests; the caller notices by the
      // count.
      if (rec) co_return out;
      auto msg = codec::parse(beast::buffers_to_string(buf.data()));
      if (!msg.ok() || !msg->is_object()) continue;
      const auto* type = msg->find("type");
      const auto* got = msg->find("id");
      if (type && type->is_string() && type->as_string() == "response" && got && got->is_string() &&
          got->as_string() == rid) {
        out.push_back(codec::to_json(*msg).value());
        break;
      }
    }
  }
  boost::system::error_code ignored;
  beast::get_lowest_layer(ws->ws).socket().close(ignored);
  co_return out;
}

// Runs the real daemon with one confirmed device in the store and sends three calls: a read and a
// write below `.ssh`, which must both be refused, and a read of an ordinary file, which must
// succeed. The last one shows that the refusals come from the path and not from a link that
// refuses everything.
TEST(PeerDeviceFiles, APairedDeviceReadsAndWritesNoCredentials) {
  mirvane::testing::TempHome home;
  mirvane::testing::ScopedEnv env;
  env.set("ZORBEL_HOME", (home.root() / "agent").string());
  const fs::path u = home.user();
  // `authorized_keys` is deliberately not among these files: its absence at the end shows that the
  // refused write left nothing behind.
  for (const auto& [rel, text] : {std::pair{".ssh/id_ed25519", "key\n"}, std::pair{"work/notes.txt", "fine\n"}}) {
    fs::create_directories((u / rel).parent_path());
    ASSERT_TRUE(base::write_file_atomic(u / rel, text).ok());
  }
  PeerStore& store = peer_store();
  const std::string other(64, 'b');
  store.add_pending(other, "other", {}, std::nullopt);
  store.mark_confirmed(other);
  store.set_share_mode(2);
  store.set_strict(false);
  set_hosts_agents(true);
  ASSERT_TRUE(service_daemon_start(zorbel_daemon_starter()).ok());
  auto got = mirvane::testing::run_async(calls_as_device({
      R"("method":"fs.read","params":{"path":)" + q(u / ".ssh/id_ed25519") + R"(,"encoding":"utf8"})",
      R"("method":"fs.write","params":{"path":)" + q(u / ".ssh/authorized_keys") + R"(,"content":"planted"})",
      R"("method":"fs.read","params":{"path":)" + q(u / "work/notes.txt") + R"(,"encoding":"utf8"})",
  }));
  // Undo the shared state before the assertions on the answers, since a failing ASSERT returns at
  // once and would leave the daemon running and the device in the store.
  set_hosts_agents(false);
  service_daemon_stop(std::chrono::seconds(30));
  store.forget(other);
  // Checked before indexing. When the link failed early, the single entry is its error text, which
  // is printed here.
  ASSERT_EQ(got.size(), 3u) << (got.empty() ? "" : got[0]);
  for (int i : {0, 1}) {
    EXPECT_NE(got[i].find("not shared"), std::string::npos) << got[i];
    EXPECT_EQ(got[i].find("\"result\""), std::string::npos) << got[i];
  }
  // The search runs on raw JSON text, so the file's line break appears as the two characters
  // backslash and n.
  EXPECT_NE(got[2].find(R"("content":"fine\n")"), std::string::npos) << got[2];
  EXPECT_FALSE(fs::exists(u / ".ssh/authorized_keys"));
}

}  // namespace
}  // namespace mirvane::core::peer
