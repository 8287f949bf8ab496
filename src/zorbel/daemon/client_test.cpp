#include "zorbel/daemon/client.h"

#include "base/codec/codec.h"
#include "daemon_test_support.h"
#include "zorbel/base_names.h"

namespace zorbel {
namespace {

namespace fs = std::filesystem;
using mirvane::testing::run_async;
using mirvane::testing::start_async;
using testing::wait_until;

class DaemonClientTest : public testing::DaemonTest {};

TEST_F(DaemonClientTest, RepliesAreMatchedByIdWhicheverComesFirst) {
  start(slow_config());
  auto c = client();
  ASSERT_TRUE(c);
  codec::Value slow = codec::Value::object();
  slow.set("agent", "slow");
  auto pending = start_async(c->request("agents.models", slow));
  auto ping = call(*c, "ping");
  ASSERT_TRUE(ping.ok());
  EXPECT_TRUE(ping->find("pong")->as_bool());
  EXPECT_FALSE(pending.ready());
  ASSERT_TRUE(mirvane::base::write_file_atomic(marker, "").ok());
  auto models = pending.get();
  // The slow agent ends without answering: its error, through the client.
  EXPECT_FALSE(models.ok());
  auto unknown = call(*c, "nope");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().full(), "unknown method `nope`");
}

TEST_F(DaemonClientTest, ARequestPastItsTimeLimitFailsAndItsLateAnswerIsDropped) {
  start(slow_config());
  auto c = client();
  ASSERT_TRUE(c);
  codec::Value slow = codec::Value::object();
  slow.set("agent", "slow");
  auto r = run_async(c->request("agents.models", slow, std::chrono::milliseconds(1000)));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "daemon request `agents.models` got no answer within 1 s");
  ASSERT_TRUE(mirvane::base::write_file_atomic(marker, "").ok());
  // The late answer matches no request; the next one is answered as usual.
  EXPECT_TRUE(call(*c, "ping").ok());
}

TEST_F(DaemonClientTest, AClosedConnectionFailsWaitingAndNewRequests) {
  start(slow_config());
  auto c = client();
  ASSERT_TRUE(c);
  codec::Value slow = codec::Value::object();
  slow.set("agent", "slow");
  auto waiting = start_async(c->request("agents.models", slow));
  // The daemon goes away: its server closes every connection.
  daemon_retire(*handle);
  handle.reset();
  ASSERT_TRUE(wait_until([&] { return c->closed(); }));
  // Whether the request was already waiting or came after the end, its
  // outcome is the same fixed error.
  auto r = waiting.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().full(), "daemon connection closed");
  auto later = call(*c, "ping");
  ASSERT_FALSE(later.ok());
  EXPECT_EQ(later.error().full(), "daemon connection closed");
}

TEST_F(DaemonClientTest, ConnectReadsTheDaemonsFile) {
  fs::create_directories(home);
  struct Case {
    const char* file;
    const char* error;
  };
  for (const Case& k : {Case{R"({"port": 70000, "token": "t"})", "missing port"},
                        Case{R"({"port": -1, "token": "t"})", "missing port"},
                        Case{R"({"port": "80", "token": "t"})", "missing port"},
                        Case{R"({"port": 80, "token": ""})", "missing token"}}) {
    ASSERT_TRUE(mirvane::base::write_file_atomic(home / "daemon.json", k.file).ok());
    auto r = run_async(DaemonClient::connect_home(home));
    ASSERT_FALSE(r.ok()) << k.file;
    EXPECT_EQ(r.error().message(), k.error) << k.file;
  }
  EXPECT_EQ(percent_encode_token("a+b/c=d-._~"), "a%2Bb%2Fc%3Dd-._~");
}

TEST_F(DaemonClientTest, StopsAStandaloneDaemonOnlyWhenItIsTheOneOfTheHome) {
  start();
  auto r = run_async(stop_legacy_daemon(home));
  ASSERT_TRUE(r.ok()) << r.error().full();
  EXPECT_EQ(*r, LegacyStop::stopped);
  EXPECT_TRUE(wait_until([&] { return !daemon_handle_running(*handle); }));
}

TEST_F(DaemonClientTest, LeavesADaemonOfAnotherHomeRunning) {
  start();
  // The file in another folder names this daemon, but the daemon's own
  // home differs: it is not the one to stop.
  fs::path other = dir.path() / "other";
  fs::create_directories(other);
  fs::copy_file(home / "daemon.json", other / "daemon.json");
  auto r = run_async(stop_legacy_daemon(other));
  ASSERT_TRUE(r.ok()) << r.error().full();
  EXPECT_EQ(*r, LegacyStop::stopped);
  auto c = client();
  ASSERT_TRUE(c);
  EXPECT_TRUE(call(*c, "ping").ok());
  EXPECT_TRUE(daemon_handle_running(*handle));
}

}  // namespace
}  // namespace zorbel
