// Two real services on this machine: b, and a that takes b as its SSH
// server "ssh:b" (follow_as_server_b). a's home is made last, so it is the
// process's: the calls of the code under test go to a, and through a to
// b's own service.
#pragma once

#include "base/codec/value.h"
#include "core/links/control_socket/control_client.h"
#include "serve_child.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace mirvane::testing {

struct ServeWithServerB {
  TempHome home_b;
  ServeChild b{home_b};
  TempHome home_a;
  ServeChild a{home_a, follow_as_server_b(home_a, home_b)};

  // Both services up and b answering a call through a; a failure says
  // which and carries the service's own output.
  ::testing::AssertionResult ready() {
    if (!b.wait_ready()) return ::testing::AssertionFailure() << "b did not start: " << b.err();
    if (!a.wait_ready()) return ::testing::AssertionFailure() << "a did not start: " << a.err();
    if (!poll_until([] {
          return core::device_rpc_call(std::string("ssh:b"), "workspaces.list", base::codec::Value::object(),
                                       std::nullopt)
              .ok();
        }))
      return ::testing::AssertionFailure() << "ssh:b never answered through a: " << a.err();
    return ::testing::AssertionSuccess();
  }
};

}  // namespace mirvane::testing
