// The relay's road as the peer link reads it, to the process's end.
#include "core/links/peer/relay_road.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace mirvane::core::peer {
namespace {

// The road is never destroyed: a peer stream still asking it while the
// process exits finds the installed one. The exit handler is registered
// before the road is made, so it runs after every static destructor
// registered since.
TEST(RelayRoad, OutlivesTheProcessExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atexit([] {
          const auto id = relay_own_device_id();
          std::_Exit(relay_signed_in() && id == std::string(64, 'd') ? 0 : 3);
        });
        const std::string device(64, 'd');
        relay_road_install({.signed_in = [] { return true; },
                            .own_device_id = [device] { return std::optional<std::string>(device); }});
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace mirvane::core::peer
