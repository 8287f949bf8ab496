/*
 * Checks how a service name, alone or with a device, turns into a loopback address or an error
 * text. Each lookup is an awaitable that run_async drives to its result, and address_or_error
 * folds both outcomes into one string for comparison. The tests change state shared by the whole
 * process, the sync listener and the installed roads, so a test that starts or replaces one of
 * these also puts it back.
 */
#include "core/links/zorbel_bridge/local_service.h"

#include "base/codec/codec.h"
#include "core/links/listen/sync_listener.h"
#include "core/links/setup/service_roads.h"
#include "core/links/zorbel_bridge/service_roads.h"
#include "core/links/zorbel_bridge/desktop_bridge.h"
#include "core/links/zorbel_bridge/link_test_fixture.h"
#include "run_async.h"

#include <regex>

namespace mirvane::core {
namespace {

using testing::run_async;

std::string address_or_error(const std::string& name) {
  auto got = run_async(local_service_address(name));
  return got.ok() ? *got : "error: " + got.error().full();
}

TEST_F(LinkFixture, ServiceNamesGiveTheirLoopbackAddresses) {
  // Without hosting agents this process has no daemon to give.
  EXPECT_EQ(address_or_error("zorbel"), "error: only the Mirvane service hosts agents");
  start_stand_in("garbage");
  // Built for its token_ alone: the match below holds only if the daemon's address carries the
  // same token.
  StandIn expected(0);
  auto zorbel = address_or_error("zorbel");
  // The port varies, hence a pattern; regex_match must cover the whole string, so anything after
  // the token fails.
  EXPECT_TRUE(std::regex_match(zorbel, std::regex("ws://127\\.0\\.0\\.1:[0-9]+/ws\\?token=" + expected.token_)))
      << zorbel;
  // The sync listener starts once; later lookups give the same address.
  auto sync = address_or_error("mirvane");
  EXPECT_TRUE(std::regex_match(sync, std::regex("ws://127\\.0\\.0\\.1:[0-9]+/sync\\?token=[-0-9a-f]{36}"))) << sync;
  EXPECT_EQ(address_or_error("mirvane"), sync);
  sync_listener_stop();
  // "Zorbel" differs from a known name only in case and "mirvane.sync" only extends one, so
  // neither case folding nor prefix matching may creep in.
  for (const char* name : {"Zorbel", "mirvane.e2e", "", "mirvane.sync"})
    EXPECT_EQ(address_or_error(name), "error: unknown Mirvane service") << name;
}

// Before the program's start-up installs its roads only the agent daemon
// is reached; every other service, here or on a device, is refused by name.
TEST_F(LinkFixture, WithoutTheProgramsRoadsOnlyTheAgentDaemonIsReached) {
  // The destructor also runs when an ASSERT below returns early, so later tests in this process
  // find the roads installed again.
  struct Reinstall {
    ~Reinstall() { service_roads_install(links_service_roads()); }
  } reinstall;
  service_roads_install({});
  // "mirvane.e2e" gets the same refusal as the real services here, while with the roads installed
  // it is an unknown name.
  for (const char* name : {"mirvane", "mirvane.pty", "mirvane.browser", "mirvane.e2e"})
    EXPECT_EQ(address_or_error(name), std::string("error: no road to the Mirvane service \"") + name +
                                          "\" in this process");
  for (const char* device : {"ssh:box", "peer:00000000000000aa", "relay-device"}) {
    auto opened = run_async(open_device_service(device, "mirvane.pty"));
    ASSERT_FALSE(opened.ok()) << device;
    EXPECT_EQ(opened.error().full(), "no road to the Mirvane service \"mirvane.pty\" in this process") << device;
  }
  start_stand_in("garbage");
  StandIn expected(0);
  auto zorbel = address_or_error("zorbel");
  EXPECT_TRUE(std::regex_match(zorbel, std::regex("ws://127\\.0\\.0\\.1:[0-9]+/ws\\?token=" + expected.token_)))
      << zorbel;
}

TEST_F(LinkFixture, BackendOpenChecksItsParametersAndAnswersWithAnAddress) {
  start_stand_in("garbage");
  struct Case {
    std::string params;
    std::string want;  // the address, or "error: " and the error
  };
  const std::vector<Case> cases = {
      {R"({})", "error: a service is required"},
      {R"({"machine": null, "service": 7})", "error: a service is required"},
      {R"({"service": "mirvane.e2e"})", "error: unknown Mirvane service"},
      {R"({"machine": "ssh:box", "service": "mirvane.e2e"})", "error: unknown Mirvane service"},
      {R"({"machine": null, "service": "zorbel"})", address_or_error("zorbel")},
      {R"({"service": "zorbel"})", address_or_error("zorbel")},
      {R"({"machine": "peer:00000000000000aa", "service": "zorbel"})",
       "error: that device is no longer connected to this one"},
      {R"({"machine": "relay-device", "service": "mirvane.pty"})",
       "error: this Mirvane is not signed in (Settings → Cloud account)"},
      {R"({"machine": 5, "service": "zorbel"})", address_or_error("zorbel")},
      {R"({"machine": {"id": "relay-device"}, "service": "zorbel"})", address_or_error("zorbel")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    auto params = base::codec::parse_value(c.params);
    ASSERT_TRUE(params.ok());
    auto got = run_async(backend_open(std::move(*params)));
    // Both branches compare against the same want, so an address where an error was expected fails
    // too, and the other way round.
    if (got.ok()) {
      ASSERT_TRUE(got->is_string());
      EXPECT_EQ(got->as_string(), c.want);
    } else {
      EXPECT_EQ("error: " + got.error().full(), c.want);
    }
  }
}

}  // namespace
}  // namespace mirvane::core
