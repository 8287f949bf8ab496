// The terminal multiplexer exchange against python3-websockets standing in
// for the PTY service.
#include "core/links/pty_host/mux_client.h"

#include "base/codec/codec.h"
#include "base/files.h"
#include "core/links/pty_host/pty_client.h"
#include "pty_stand_in.h"
#include "local_listeners.h"
#include "scoped_env.h"
#include "temp_home.h"
#include "test_pki.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mirvane::core {
namespace {

namespace codec = base::codec;
namespace fs = std::filesystem;

codec::Value request() {
  // Members go out in the order they were inserted.
  codec::Value params = codec::Value::object();
  params.set("b", codec::Value(uint64_t{1}));
  params.set("a", codec::Value("x y"));
  codec::Value r = codec::Value::object();
  r.set("read", std::move(params));
  return r;
}

TEST(MuxRequest, RepliesAndTheirErrors) {
  struct Case {
    std::string mode;
    std::optional<std::string> value;  // compact JSON of a success
    std::optional<std::string> error;  // full text of a failure; "prefix*" matches its start
  };
  const Case cases[] = {
      {"echo", R"({"got":{"read":{"b":1,"a":"x y"}},"error":null})", std::nullopt},
      {"error", std::nullopt, "boom"},
      {"empty-error", std::nullopt, ""},
      {"object-error", R"({"error":{"x":1}})", std::nullopt},
      {"array", R"([1,"a"])", std::nullopt},
      {"ping", std::nullopt, "unexpected terminal multiplexer reply: Ping*"},
      {"close", std::nullopt, "unexpected terminal multiplexer reply: *"},
      {"two", std::nullopt, "parse terminal multiplexer reply: *"},
      {"empty", std::nullopt, "parse terminal multiplexer reply: *"},
      {"binary", std::nullopt, "unexpected terminal multiplexer reply: Binary(2 bytes)"},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    testing::PtyStandIn server(dir.path(), c.mode);
    auto r = mux_request(server.url(), request());
    const codec::Value got = server.received();
    EXPECT_EQ(got.find("path")->as_string(), "/pty?token=secret-token-42");
    EXPECT_EQ(got.find("text")->as_string(), R"({"read":{"b":1,"a":"x y"}})");
    if (c.value) {
      ASSERT_TRUE(r.ok()) << r.error().full();
      EXPECT_EQ(codec::to_json(r.value()).value(), *c.value);
      // After a text reply a close message without status goes out.
      EXPECT_EQ(server.close_code(), "1005");
      continue;
    }
    ASSERT_FALSE(r.ok());
    const std::string full = r.error().full();
    if (c.error->ends_with("*")) {
      EXPECT_TRUE(full.starts_with(c.error->substr(0, c.error->size() - 1))) << full;
    } else {
      EXPECT_EQ(full, *c.error);
    }
    if (c.mode == "error") {
      EXPECT_TRUE(r.error().causes().empty());
    }
  }
}

TEST(MuxRequest, TheDeviceMethodsWordTheirFailuresAsTheDaemonsClient) {
  const std::pair<std::string, std::string> cases[] = {
      {"error", "boom"},
      {"close", "pty-daemon closed connection: Close(*"},
      {"two", "parse pty-daemon reply: *"},
      {"binary", "unexpected pty-daemon reply: Binary(2 bytes)"},
  };
  testing::TempDir dir;
  for (const auto& [mode, error] : cases) {
    SCOPED_TRACE(mode);
    testing::PtyStandIn server(dir.path(), mode);
    auto r = pty_daemon_request(server.url(), request());
    ASSERT_FALSE(r.ok());
    const std::string full = r.error().full();
    if (error.ends_with("*")) {
      EXPECT_TRUE(full.starts_with(error.substr(0, error.size() - 1))) << full;
    } else {
      EXPECT_EQ(full, error);
    }
  }
  auto r = pty_daemon_request("ws://127.0.0.1:1/pty?token=secret-token-42", request());
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().full().starts_with("connect to pty-daemon: ")) << r.error().full();
}

TEST(MuxRequest, NoReplyInTimeAndConnectFailuresNeverShowTheToken) {
  testing::TempDir dir;
  {
    testing::PtyStandIn silent(dir.path(), "silent");
    MuxLimits limits;
    limits.reply = std::chrono::milliseconds(500);
    auto r = mux_request(silent.url(), request(), limits);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().full(), "terminal multiplexer timed out");
  }
  // A listener that takes the connection but never answers the upgrade:
  // the connect limit ends the wait.
  {
    const testing::TcpListener listener = testing::listen_on_loopback();
    ASSERT_GE(listener.fd, 0);
    MuxLimits limits;
    limits.connect = std::chrono::milliseconds(500);
    auto r = mux_request("ws://127.0.0.1:" + std::to_string(listener.port) + "/pty?token=secret-token-42",
                         request(), limits);
    ::close(listener.fd);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().full(), "connect to terminal multiplexer: timed out");
  }
  // A port nobody listens on, held so that no other test can take it.
  const testing::RefusingPort refusing;
  ASSERT_NE(refusing.port(), 0);
  const std::string closed_port = std::to_string(refusing.port());
  const std::pair<std::string, std::string> cases[] = {
      {"http://127.0.0.1:1/pty?token=secret-token-42", "connect to terminal multiplexer: URL scheme is not `ws` or `wss`"},
      {"wss://127.0.0.1:" + closed_port + "/pty?token=secret-token-42", "connect to terminal multiplexer: *"},
      {"not a url token=secret-token-42", "connect to terminal multiplexer: *"},
      {"ws://127.0.0.1:" + closed_port + "/pty?token=secret-token-42", "connect to terminal multiplexer: *"},
      {"ws://no-such-host.invalid/pty?token=secret-token-42", "connect to terminal multiplexer: *"},
  };
  for (const auto& [url, error] : cases) {
    SCOPED_TRACE(url);
    auto r = mux_request(url, request());
    ASSERT_FALSE(r.ok());
    const std::string full = r.error().full();
    if (error.ends_with("*")) {
      EXPECT_TRUE(full.starts_with(error.substr(0, error.size() - 1))) << full;
    } else {
      EXPECT_EQ(full, error);
    }
    EXPECT_EQ(full.find("secret-token-42"), std::string::npos) << full;
    EXPECT_FALSE(r.error().causes().empty());
  }
}

// wss goes over TLS: the service is reached only when its certificate
// chains to a trusted root and names the host in the URL.
TEST(MuxRequest, ASecureServiceIsReachedOnlyWithAVerifiedCertificate) {
  testing::TempDir dir;
  testing::TestPki pki(dir.path());
  testing::ScopedEnv env;
  env.set("SSL_CERT_FILE", pki.ca().string());
  using Tls = testing::PtyStandIn::Tls;
  {
    fs::create_directories(dir.path() / "trusted");
    testing::PtyStandIn server(dir.path() / "trusted", "echo", {},
                               Tls{"127.0.0.1", pki.dir / "server.pem", pki.dir / "server.key"});
    ASSERT_TRUE(server.url().starts_with("wss://127.0.0.1:")) << server.url();
    auto r = mux_request(server.url(), request());
    ASSERT_TRUE(r.ok()) << r.error().full();
    EXPECT_EQ(codec::to_json(r.value()).value(), R"({"got":{"read":{"b":1,"a":"x y"}},"error":null})");
    EXPECT_EQ(server.received().find("path")->as_string(), "/pty?token=secret-token-42");
    EXPECT_EQ(server.close_code(), "1005");
  }
  // A certificate nobody vouches for, and one for other names than the
  // host's (it names 127.0.0.1, 127.0.0.2 and localhost only).
  fs::create_directories(dir.path() / "untrusted");
  fs::create_directories(dir.path() / "misnamed");
  testing::PtyStandIn untrusted(dir.path() / "untrusted", "echo", {},
                                Tls{"127.0.0.1", pki.dir / "other.pem", pki.dir / "other.key"});
  testing::PtyStandIn misnamed(dir.path() / "misnamed", "echo", {},
                               Tls{"127.0.0.3", pki.dir / "server.pem", pki.dir / "server.key"});
  for (const auto* server : {&untrusted, &misnamed}) {
    SCOPED_TRACE(server->url());
    auto r = mux_request(server->url(), request());
    ASSERT_FALSE(r.ok());
    const std::string full = r.error().full();
    EXPECT_TRUE(full.starts_with("connect to terminal multiplexer: TLS handshake: ")) << full;
    EXPECT_EQ(full.find("secret-token-42"), std::string::npos) << full;
    // Nothing was sent to a server that could not prove who it is.
    EXPECT_TRUE(server->received().is_null());
  }
}

}  // namespace
}  // namespace mirvane::core
