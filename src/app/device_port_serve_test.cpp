// Real `mirvane serve` processes of one computer that has no network at all
// (a namespace with only `lo`, no tailnet name): an invitation still offers
// loopback and says that only this computer can use it; one code admits one
// device; strangers holding idle connections from a paired device's own
// address do not keep it out of the device port; unpairing makes both
// sides forget, at once or at the other's next contact.
#include "base/codec/codec.h"
#include "base/files.h"
#include "net_namespace.h"
#include "peer_pairing.h"
#include "serve_child.h"
#include "service_call.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace mirvane {
namespace {

namespace codec = base::codec;
namespace fs = std::filesystem;
using testing::ChildEnv;
using testing::ChildRun;
using testing::run_mirvane;
using testing::ServeChild;
using testing::TempHome;

std::string first_line(const std::string& s) { return s.substr(0, s.find('\n')); }

// The public key of the first paired device in `env`'s device list; empty
// when it lists none.
std::string paired_key(const ChildEnv& env) {
  auto list = testing::service_call_as(env, "devices.list");
  if (!list.ok() || !list->is_array()) return {};
  for (const auto& d : list->as_array()) {
    const codec::Value* peer = d.find("peer");
    const codec::Value* key = peer && peer->is_object() ? peer->find("publicKey") : nullptr;
    if (key && key->is_string()) return key->as_string();
  }
  return {};
}

// The id ("peer:...") of the first paired device in `env`'s device list.
std::string paired_id(const ChildEnv& env) {
  auto list = testing::service_call_as(env, "devices.list");
  if (!list.ok() || !list->is_array()) return {};
  for (const auto& d : list->as_array()) {
    const codec::Value* id = d.find("id");
    if (id && id->is_string() && id->as_string().starts_with("peer:")) return id->as_string();
  }
  return {};
}

uint16_t device_port(const ChildEnv& env) {
  auto state = testing::service_call_as(env, "devices.state");
  if (!state.ok() || !state->find("port") || !state->find("port")->is_u64()) return 0;
  return static_cast<uint16_t>(state->find("port")->as_u64());
}

// `count` connections to 127.0.0.1:`port` that never say a word, each opened
// again as soon as the listener cuts it, until the holder ends.
class IdleConnections {
 public:
  IdleConnections(uint16_t port, int count) : port_(port), fds_(count, -1) {
    for (int& fd : fds_) fd = open();
    thread_ = std::thread([this] {
      while (!done_) {
        for (int& fd : fds_) {
          char byte = 0;
          const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
          if (fd < 0 || n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            if (fd >= 0) ::close(fd);
            fd = open();
            ++reopened_;
          }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }
  ~IdleConnections() {
    done_ = true;
    thread_.join();
    for (int fd : fds_)
      if (fd >= 0) ::close(fd);
  }
  int reopened() const { return reopened_; }

 private:
  int open() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port_);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  uint16_t port_;
  std::vector<int> fds_;
  std::atomic<bool> done_{false};
  std::atomic<int> reopened_{0};
  std::thread thread_;
};

// The code of a new invitation on `host`, with its whole reply in `out`.
std::string invite_on(const ChildEnv& host, std::string* out = nullptr) {
  ChildRun invite = run_mirvane({"invite"}, host);
  EXPECT_EQ(invite.code, 0) << invite.err;
  if (out) *out = invite.out;
  return first_line(invite.out);
}

// The check code of the one request `host` lists; empty when none is listed.
std::string requested_code(const ChildEnv& host) {
  std::string found;
  testing::poll_until([&] {
    const std::string listed = run_mirvane({"requests"}, host).out;
    std::smatch m;
    if (!std::regex_search(listed, m, std::regex("  code ([A-Z0-9]{4}-[A-Z0-9]{4})"))) return false;
    found = m[1].str();
    return true;
  });
  return found;
}

TEST(DevicePortServe, InNamespace) {
  if (!testing::in_net_namespace()) GTEST_SKIP() << "runs inside the namespace test below";
  testing::net_namespace_lo_up();
  TempHome a, b, c;
  // No tailscale: the namespace's loopback is the only address there is.
  const fs::path bin = a.root() / "empty-bin";
  fs::create_directories(bin);
  const ChildEnv env_a = testing::peer_device_env(a, bin), env_b = testing::peer_device_env(b, bin),
                 env_c = testing::peer_device_env(c, bin);
  ServeChild serve_a(a, env_a), serve_b(b, env_b), serve_c(c, env_c);
  ASSERT_TRUE(serve_a.wait_ready()) << serve_a.err();
  ASSERT_TRUE(serve_b.wait_ready()) << serve_b.err();
  ASSERT_TRUE(serve_c.wait_ready()) << serve_c.err();

  // The code offers loopback and says who can use it.
  std::string reply;
  const std::string code = invite_on(env_b, &reply);
  ASSERT_TRUE(code.starts_with("mirvane1.")) << reply;
  EXPECT_NE(reply.find("\n\nWarning: this machine has no network address another machine can reach, only "
                       "127.0.0.1, so the code works only for another Mirvane home on this computer."),
            std::string::npos)
      << reply;

  // A pairs with it; C, with the same code, is refused and B lists A alone.
  ChildRun paired;
  std::thread pairing([&] { paired = run_mirvane({"pair", code}, env_a); });
  const std::string check = requested_code(env_b);
  ChildRun second = run_mirvane({"pair", code}, env_c);
  EXPECT_NE(second.code, 0) << second.out;
  EXPECT_NE(second.err.find("this authorization code was already used by another device"), std::string::npos)
      << second.err << serve_b.err();
  const std::string listed = run_mirvane({"requests"}, env_b).out;
  EXPECT_EQ(std::regex_search(listed, std::regex("  code .*\n.*  code ")), false) << listed;
  if (!check.empty()) {
    EXPECT_EQ(run_mirvane({"accept", check}, env_b).code, 0);
  }
  pairing.join();
  ASSERT_FALSE(check.empty()) << paired.err << serve_b.err();
  ASSERT_EQ(paired.code, 0) << paired.err << serve_b.err();
  const std::string key_b = paired_key(env_a), key_a = paired_key(env_b);
  ASSERT_FALSE(key_b.empty());
  ASSERT_FALSE(key_a.empty());

  // Eight idle connections from A's own address, opened again when cut, do
  // not keep A from reaching B.
  {
    IdleConnections idle(device_port(env_b), 8);
    codec::Value params = codec::Value::object();
    params.set("machine", codec::Value(paired_id(env_a)));
    params.set("service", codec::Value("zorbel"));
    for (int i = 0; i < 3; ++i) {
      auto opened = testing::service_call_as(env_a, "backend.open", params);
      EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error().full()) << serve_b.err();
    }
  }

  // Unpaired on A while B is there: both forget at once.
  ChildRun unpaired = run_mirvane({"device", "unpair", key_b}, env_a);
  EXPECT_EQ(unpaired.code, 0) << unpaired.err;
  EXPECT_TRUE(unpaired.out.starts_with("Unpaired ") && unpaired.out.ends_with("; it forgot this machine too.\n"))
      << unpaired.out;
  EXPECT_EQ(paired_key(env_a), "");
  EXPECT_EQ(paired_key(env_b), "") << serve_b.err();

  // C pairs with B's next code, then stops answering; B unpairs it, and C
  // forgets B once it runs again and reaches B.
  const std::string next = invite_on(env_b);
  ChildRun paired_c;
  std::thread pairing_c([&] { paired_c = run_mirvane({"pair", next}, env_c); });
  const std::string check_c = requested_code(env_b);
  if (!check_c.empty()) {
    EXPECT_EQ(run_mirvane({"accept", check_c}, env_b).code, 0);
  }
  pairing_c.join();
  ASSERT_EQ(paired_c.code, 0) << paired_c.err << serve_b.err();
  const std::string key_c = paired_key(env_b);
  ASSERT_FALSE(key_c.empty());
  ASSERT_FALSE(paired_key(env_c).empty());
  // C has reached B as a paired device once, so B's "not paired" later
  // means that B forgot it, not that B's acceptance is still on its way.
  EXPECT_TRUE(testing::poll_until(
      [&] { return run_mirvane({"devices"}, env_c).out.find("(online") != std::string::npos; },
      std::chrono::seconds(120)))
      << run_mirvane({"devices"}, env_c).out << serve_c.err();
  ASSERT_TRUE(serve_c.stop());
  ChildRun offline = run_mirvane({"device", "unpair", key_c}, env_b);
  ::kill(serve_c.pid(), SIGCONT);
  EXPECT_EQ(offline.code, 0) << offline.err;
  EXPECT_TRUE(offline.out.ends_with("; it could not be reached now and forgets this machine when it next reaches "
                                    "it.\n"))
      << offline.out;
  EXPECT_EQ(paired_key(env_b), "");
  EXPECT_TRUE(testing::poll_until([&] { return paired_key(env_c).empty(); }, std::chrono::seconds(120)))
      << serve_c.err();
}

// Runs the test above in a fresh user and network namespace.
TEST(DevicePortServe, OneComputerWithoutANetwork) {
  if (testing::in_net_namespace()) GTEST_SKIP();
  testing::run_in_net_namespace("DevicePortServe.InNamespace");
}

}  // namespace
}  // namespace mirvane
