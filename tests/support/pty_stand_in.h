// Test support: python3-websockets standing in for the PTY service. Each
// connection's one request is kept (path and text); the mode decides the
// answer: "echo" ({"got": request, "error": null}), "error", "empty-error",
// "object-error", "array", "ping" (a ping before the reply), "close",
// "silent", "two" (two JSON values), "empty", "binary", "reply" (a given
// text). Once a connection ends, the close code the server saw is kept.
// With `Tls` it listens on the given loopback address over TLS (wss) with
// the given certificate and key.
#pragma once

#include "base/codec/codec.h"
#include "base/files.h"
#include "eventually.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace mirvane::testing {

namespace pty_stand_in_detail {
constexpr const char* kServer = R"py(
import asyncio, json, os, sys, websockets
mode, out = sys.argv[1], sys.argv[2]
host, tls = "127.0.0.1", None
if len(sys.argv) > 5:
    import ssl
    host = sys.argv[3]
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(sys.argv[4], sys.argv[5])

async def handler(ws, path):
    msg = await ws.recv()
    with open(out + ".req", "w") as f:
        json.dump({"path": path, "text": msg}, f)
    if mode == "echo":
        await ws.send('{"got":' + msg + ',"error":null}')
    elif mode == "error":
        await ws.send('{"error":"boom","more":1}')
    elif mode == "empty-error":
        await ws.send('{"error":""}')
    elif mode == "object-error":
        await ws.send('{"error":{"x":1}}')
    elif mode == "array":
        await ws.send('[1,"a"]')
    elif mode == "ping":
        await ws.ping(b"hi")
        await asyncio.sleep(0.5)
        await ws.send('{"late":true}')
    elif mode == "close":
        await ws.close(code=1000, reason="bye")
    elif mode == "silent":
        await asyncio.sleep(600)
    elif mode == "two":
        await ws.send('1 2')
    elif mode == "empty":
        await ws.send('')
    elif mode == "reply":
        with open(out + ".reply") as f:
            await ws.send(f.read())
    elif mode == "binary":
        await ws.send(b'\x00\x01')
    try:
        await ws.wait_closed()
    except Exception:
        pass
    with open(out + ".close.tmp", "w") as f:
        f.write(str(ws.close_code))
    os.rename(out + ".close.tmp", out + ".close")

async def main():
    async with websockets.serve(handler, host, 0, ssl=tls) as server:
        port = server.sockets[0].getsockname()[1]
        with open(out + ".port.tmp", "w") as f:
            f.write(str(port))
        os.rename(out + ".port.tmp", out + ".port")
        await asyncio.Future()

asyncio.run(main())
)py";

}  // namespace pty_stand_in_detail

class PtyStandIn {
 public:
  struct Tls {
    std::string host;  // a loopback address
    std::filesystem::path cert, key;
  };
  // `reply` is the text answered in the mode "reply".
  PtyStandIn(const std::filesystem::path& dir, const std::string& mode, const std::string& reply = {},
             std::optional<Tls> tls = std::nullopt)
      : base_(dir / mode), tls_(std::move(tls)) {
    for (const char* ext : {".port", ".req", ".close"}) std::filesystem::remove(base_.string() + ext);
    std::ofstream(dir / "server.py") << pty_stand_in_detail::kServer;
    std::ofstream(base_.string() + ".reply") << reply;
    platform::ProcessSetup setup;
    setup.argv = {"/usr/bin/python3", (dir / "server.py").string(), mode, base_.string()};
    if (tls_) {
      for (const std::string& arg : {tls_->host, tls_->cert.string(), tls_->key.string()})
        setup.argv.push_back(arg);
    }
    auto child = platform::spawn_piped(
        setup, {platform::StdioMode::null, platform::StdioMode::null, platform::StdioMode::inherit});
    EXPECT_TRUE(child.ok());
    if (child.ok()) pid_ = child->pid;
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(base_.string() + ".port"); }));
    auto port = base::read_file(base_.string() + ".port");
    port_ = port.ok() ? port.value() : "0";
  }
  ~PtyStandIn() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      (void)platform::wait_child(pid_);
    }
  }
  std::string url() const {
    return (tls_ ? "wss://" + tls_->host : std::string("ws://127.0.0.1")) + ":" + port_ + "/pty?token=secret-token-42";
  }
  base::codec::Value received() const {
    auto text = base::read_file(base_.string() + ".req");
    if (!text.ok()) return base::codec::Value();
    auto v = base::codec::parse_value(text.value());
    return v.ok() ? std::move(v).value() : base::codec::Value();
  }
  // The close code the server saw once the connection ended (1005: a close
  // message without status; 1006: dropped without one), or empty.
  std::string close_code() const {
    eventually([&] { return std::filesystem::exists(base_.string() + ".close"); });
    auto text = base::read_file(base_.string() + ".close");
    return text.ok() ? text.value() : std::string();
  }

 private:
  std::filesystem::path base_;
  std::optional<Tls> tls_;
  std::string port_;
  pid_t pid_ = -1;
};

}  // namespace mirvane::testing
