// The front door of the real `jovix serve` facing the network: a crowd from
// many addresses that only asks /healthz takes no place a client with an
// app's key needs, and that client, once in, keeps its connection.
#include "eventually.h"
#include "jovix/cmd/process_fixture.h"
#include "jovix/internal/api/http_server.h"
#include "jovix/internal/api/open_route_crowd.h"
#include "jovix/internal/api/test_client.h"
#include "platform/process.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <regex>
#include <string>

namespace jovix {
namespace {

using api::testing::Answer;
using api::testing::OpenRouteCrowd;
using api::testing::RawClient;
using api::testing::request;

TEST(JovixServeDoor, AHealthCrowdDoesNotKeepAKeyedClientOut) {
  mirvane::testing::TempDir dir;
  const Env env = {{"JOVIX_DATABASE_URL", (dir.path() / "gw.db").string()}, {"JOVIX_SECRET_KEY", "door key"}};
  auto admin = platform::run_capture(admin_create("ops@example.com", env, dir.path()), "ops password\n",
                                     std::chrono::seconds(60));
  ASSERT_TRUE(admin.ok());
  ASSERT_EQ(admin->status.code, 0) << admin->err;
  auto made = run_jovix({"app", "create", "--owner", "ops@example.com", "--name", "door"}, env, dir.path());
  ASSERT_EQ(made.code, 0) << made.err;
  std::smatch key;
  ASSERT_TRUE(std::regex_search(made.out, key, std::regex("api key: +(jovix_\\S+)"))) << made.out;
  const std::string keyed = "Authorization: Bearer " + key[1].str() + "\r\n";

  Env serve_env = env;
  serve_env["JOVIX_ADDR"] = "0.0.0.0:0";
  serve_env["JOVIX_POD_ID"] = "pod-door";
  serve_env["JOVIX_RUN_POLLERS"] = "false";
  serve_env["JOVIX_RUN_DELIVERY"] = "false";
  Sidecar serve(dir.path(), {}, serve_env, "serve");
  const auto m = serve.wait_for_log(std::regex("jovix listening addr=0\\.0\\.0\\.0:([0-9]+) "));
  ASSERT_FALSE(m.empty()) << serve.err();
  const auto port = static_cast<std::uint16_t>(std::stoi(m[1]));

  const auto limits = api::http_admission_limits(false);
  ASSERT_GT(limits.per_source, 0u);
  OpenRouteCrowd crowd(port, "/healthz", limits.max_open / limits.per_source + 8, limits.per_source);
  for (int i = 0; i < 20; ++i) crowd.ask_all();
  std::unique_ptr<RawClient> client;
  EXPECT_TRUE(mirvane::testing::eventually([&] {
    crowd.ask_all();
    try {
      client = std::make_unique<RawClient>(port, "127.0.0.3");
      return client->exchange(request("GET", "/v1/app", keyed)).status == 200;
    } catch (const std::exception&) {
      return false;
    }
  })) << serve.err();
  // Shown its key, the client is past the limits of one that shows none:
  // a large head on the same connection is read.
  crowd.ask_all();
  Answer again;
  try {
    again = client->exchange(request("GET", "/v1/app", keyed + "X-Filler: " + std::string(20 * 1024, 'f') + "\r\n"));
  } catch (const std::exception&) {
  }
  EXPECT_EQ(again.status, 200);

  platform::signal_process(serve.pid(), SIGTERM);
  EXPECT_EQ(serve.wait_exit(), 0) << serve.err();
}

}  // namespace
}  // namespace jovix
