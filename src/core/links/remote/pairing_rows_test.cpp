// The pairing rows of the device administration methods: each hands one
// call to the peer store or the device link, with its parameter checks.
// Each test runs in its own process (ctest), on its own app home.
#include "base/codec/codec.h"
#include "base/runtime.h"
#include "core/links/peer/peer_key.h"
#include "core/links/peer/peer_port.h"
#include "core/links/peer/peer_store.h"
#include "core/serve/control/device_admin.h"
#include "run_async.h"
#include "temp_home.h"
#include "wumbra/pipe/byte_stream.h"
#include "wumbra/pipe/json_line.h"
#include "wumbra/pipe/peer_handshake.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

namespace mirvane::core::remote {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// A device that asked to pair, on a loopback port: it answers every request
// of a paired device with {"ok":true,"share":false}, as one that waits for
// its pairing to be accepted does. Requests count the links it served.
class AskingDevice {
 public:
  AskingDevice() : state_(std::make_shared<State>(base::agent_runtime().executor())) {
    state_->identity = wumbra::generate_keypair().value();
    asio::co_spawn(state_->strand, serve(state_), [s = state_](std::exception_ptr) { s->done.set_value(); });
  }
  ~AskingDevice() {
    asio::post(state_->strand, [s = state_] {
      boost::system::error_code ec;
      s->acceptor.close(ec);
      for (auto& c : s->held) c->close();
    });
    state_->done.get_future().wait();
  }

  std::string key() const { return peer::format_peer_public_key(state_->identity.public_key); }
  int served() const { return state_->served.load(); }

  // Its request as this device's port would have stored it.
  peer::PendingPairRequest request(const char* name) const {
    peer::PendingPairRequest r{name, key(), {}};
    r.invite.public_key = key();
    r.invite.name = name;
    r.invite.endpoints = {{"127.0.0.1", state_->acceptor.local_endpoint().port(), peer::NetKind::lan}};
    return r;
  }

 private:
  struct State {
    explicit State(asio::any_io_executor e)
        : strand(asio::make_strand(e)), acceptor(strand, tcp::endpoint{asio::ip::make_address("127.0.0.1"), 0}) {}
    asio::strand<asio::any_io_executor> strand;
    tcp::acceptor acceptor;
    wumbra::KeyPair identity;
    std::vector<std::shared_ptr<wumbra::TcpStream>> held;
    std::atomic<int> served{0};
    std::promise<void> done;
  };

  static asio::awaitable<void> serve(std::shared_ptr<State> s) {
    for (;;) {
      auto [ec, sock] = co_await s->acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
      if (ec) co_return;
      auto stream = std::make_shared<wumbra::TcpStream>(std::move(sock));
      s->held.push_back(stream);
      wumbra::ResponderKeys keys;
      keys.identity = s->identity;
      auto hs = co_await wumbra::accept_peer_handshake(*stream, asio::ip::make_address("127.0.0.1"), keys);
      if (!hs) continue;
      wumbra::PeerLink link = wumbra::peer_link_start(stream, std::move(hs->transport), {});
      auto line = co_await wumbra::peer_read_line(*link);
      if (!line || !*line) continue;
      base::codec::Value answer = base::codec::Value::object();
      answer.set("ok", base::codec::Value(true));
      answer.set("share", base::codec::Value(false));
      auto text = wumbra::encode_json_line(answer).value();
      (void)co_await link->write_all(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
      link->shutdown_write();
      ++s->served;
    }
  }

  std::shared_ptr<State> state_;
};

base::Result<base::codec::Value> call(std::string method, const char* params = "{}") {
  return testing::run_async(device_admin_dispatch(std::move(method), *base::codec::parse_value(params)));
}

std::string error_of(std::string method, const char* params = "{}") {
  auto r = call(std::move(method), params);
  return r.ok() ? std::string("no error") : r.error().full();
}

TEST(PairingRows, RequestsAcceptDeclineUnpairAndCheck) {
  testing::TempHome home;
  auto& store = peer::peer_store();
  for (const char* m : {"devices.accept", "devices.decline", "devices.unpair", "devices.check"})
    EXPECT_EQ(error_of(m), "key is required") << m;
  EXPECT_EQ(error_of("devices.accept", R"({"key":"nobody"})"), "this pairing request is no longer pending");

  // Accepting reaches the asking device as a paired one before it answers.
  AskingDevice laptop, phone;
  const std::string a = laptop.key(), b = phone.key();
  auto key_params = [](const std::string& key) { return "{\"key\":\"" + key + "\"}"; };
  ASSERT_TRUE(store.push_pending_request(laptop.request("laptop")));
  ASSERT_TRUE(store.push_pending_request(phone.request("phone")));
  auto accepted = call("devices.accept", key_params(a).c_str());
  ASSERT_TRUE(accepted.ok()) << accepted.error().full();
  EXPECT_TRUE(accepted->is_null());
  EXPECT_GE(laptop.served(), 1);
  EXPECT_TRUE(call("devices.decline", key_params(b).c_str()).ok());
  EXPECT_TRUE(store.pending_requests().empty());
  EXPECT_EQ(phone.served(), 0);

  // An accepted device counts as accepted; an unknown key does not.
  EXPECT_EQ(call("devices.check", key_params(a).c_str())->as_bool(), true);
  EXPECT_EQ(call("devices.check", key_params(b).c_str())->as_bool(), false);
  // Strict needs a paired device.
  EXPECT_TRUE(call("devices.set_strict", R"({"enabled":true})").ok());
  EXPECT_TRUE(store.strict());
  EXPECT_TRUE(call("devices.unpair", key_params(a).c_str()).ok());
  EXPECT_EQ(call("devices.check", key_params(a).c_str())->as_bool(), false);
}

// A listed name no row here serves is unknown, like any other.
TEST(PairingRows, NamesNoRowServesAreUnknown) {
  testing::TempHome home;
  EXPECT_EQ(error_of("devices.ssh_save"), "unknown method 'devices.ssh_save'");
  EXPECT_EQ(error_of("devices.nothing"), "unknown device administration method 'devices.nothing'");
}

TEST(PairingRows, InviteStrictAndPort) {
  testing::TempHome home;
  auto first = call("devices.invite");
  ASSERT_TRUE(first.ok()) << first.error().full();
  ASSERT_TRUE(first->is_string());
  auto second = call("devices.invite");
  ASSERT_TRUE(second.ok());
  EXPECT_NE(first->as_string(), second->as_string());

  EXPECT_EQ(error_of("devices.set_strict"), "enabled is required");
  // Without a paired device strict stays off.
  EXPECT_TRUE(call("devices.set_strict", R"({"enabled":true})").ok());
  EXPECT_FALSE(peer::peer_store().strict());

  struct Bad {
    const char* params;
    const char* error;
  };
  for (const Bad& b : {Bad{"70000", "invalid value: integer `70000`, expected a port from 0 to 65535"},
                       Bad{"\"8080\"", "invalid value: string \"8080\", expected a port from 0 to 65535"},
                       Bad{"-1", "invalid value: integer `-1`, expected a port from 0 to 65535"}})
    EXPECT_EQ(error_of("devices.save_port", b.params), b.error);
  EXPECT_FALSE(peer::peer_port_configured());
  ASSERT_TRUE(call("devices.save_port", "4242").ok());
  EXPECT_EQ(peer::peer_port_configured(), 4242);
  ASSERT_TRUE(call("devices.save_port", "null").ok());
  EXPECT_FALSE(peer::peer_port_configured());
}

TEST(PairingRows, PairWithAnUnreadableCodeFails) {
  testing::TempHome home;
  EXPECT_EQ(error_of("devices.pair"), "code is required");
  auto r = call("devices.pair", R"({"code":"not a code"})");
  EXPECT_FALSE(r.ok());
}

}  // namespace
}  // namespace mirvane::core::remote
