#include "wumbra/relay/hosted_service.h"
#include "wumbra/relay/relay_host.h"

#include <gtest/gtest.h>

namespace wumbra {
namespace {

TEST(HostedServices, NamingRuleAndAdvertisedKinds) {
  EXPECT_TRUE(valid_service_name(std::string(64, 'a')));
  EXPECT_TRUE(valid_service_name("mirvane.e2e"));
  EXPECT_TRUE(valid_service_name("A-Z_0.9"));
  for (std::string bad : {std::string(), std::string(65, 'a'), std::string("a b"), std::string("a/b"),
                          std::string("é")})
    EXPECT_FALSE(valid_service_name(bad)) << bad;
  auto bad = hosted_service_tcp("a b", "127.0.0.1:1");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "invalid service name 'a b': use 1-64 chars of A-Z a-z 0-9 . _ -");
  EXPECT_FALSE(hosted_service_ws("zorbel", "not a url"));

  auto tcp = hosted_service_tcp("mirvane.e2e", "127.0.0.1:47430");
  auto ws = hosted_service_ws("zorbel", "ws://127.0.0.1:9/ws?token=abc");
  auto echo = hosted_service_echo();
  auto marker = hosted_service_echo("mirvane.direct");
  ASSERT_TRUE(tcp && ws && echo && marker);
  EXPECT_EQ(service_info_of(*tcp), (ServiceInfo{"mirvane.e2e", ServiceKind::tcp}));
  EXPECT_EQ(service_info_of(*ws), (ServiceInfo{"zorbel", ServiceKind::ws}));
  EXPECT_EQ(service_info_of(*echo), (ServiceInfo{"echo", ServiceKind::ws}));
  EXPECT_EQ(service_info_of(*marker), (ServiceInfo{"mirvane.direct", ServiceKind::ws}));
  auto in = hosted_service_in_process("mirvane.e2e", {[](std::shared_ptr<ByteStream>, std::string) {}});
  ASSERT_TRUE(in);
  EXPECT_EQ(service_info_of(*in).kind, ServiceKind::tcp);
}

TEST(HostBackoff, DoublesToTheCapAndResetsAfterLongAttempts) {
  using std::chrono::seconds;
  Backoff b{seconds(1), seconds(1), seconds(30), seconds(30)};
  std::vector<long> waits;
  for (int i = 0; i < 7; ++i)
    waits.push_back(std::chrono::duration_cast<seconds>(b.wait_after(seconds(0))).count());
  EXPECT_EQ(waits, (std::vector<long>{1, 2, 4, 8, 16, 30, 30}));
  EXPECT_EQ(b.wait_after(seconds(31)), seconds(1));
  EXPECT_EQ(b.wait_after(seconds(0)), seconds(2));
  EXPECT_EQ(b.wait_after(seconds(29)), seconds(4));
  EXPECT_EQ(b.wait_after(seconds(30)), seconds(8));
}

}  // namespace
}  // namespace wumbra
