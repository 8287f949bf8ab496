// The control listener's commands as a caller already known sends them:
// the `desktop` methods of the user's window, each reaching the code that
// serves it (told apart by what that code answers to parameters it
// refuses, before anything changes), also while the hub's request channel
// is closed (before the service has opened it and after it began to
// stop); and `shutdown`.
#include "core/serve/control/control_listener.h"

#include "base/codec/parse.h"
#include "core/hub/actor/revision_log.h"
#include "core/hub/actor/hub_test_support.h"
#include "core/hub/desktop/desktop_requests.h"
#include "run_async.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

// The answer to a `desktop` request from `caller`: "True|<json>" or
// "False|<error>".
std::string desktop(const char* method, const std::string& params, HubCaller caller = {}) {
  ControlRequest request;
  request.cmd = "desktop";
  request.method = method;
  request.params = base::codec::parse(params).value();
  LocalReply reply = mirvane::testing::run_async(control_serve_known(std::move(request), caller));
  return (reply.ok ? "True|" : "False|") + reply.text;
}

// Before the hub opens its request channel the service is starting; once
// it closed it again, stopping.
TEST(CommandHandler, DesktopRequestsWithoutTheHubSayWhetherTheServiceStartsOrStops) {
  struct Row {
    const char* method;
    const char* params;
  };
  // A waiting snapshot is refused before it waits.
  const std::string waiting =
      R"({"wait":true,"instance":")" + service_instance_id() + R"(","since":0})";
  const Row rows[] = {{"hello", "{}"}, {"act", R"({"Read":1})"}, {"snapshot", waiting.c_str()}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.method);
    EXPECT_EQ(desktop(row.method, row.params), "False|Mirvane is starting");
  }
  {
    core::testing::HubFixture hub;
    const HubCtx ctx = hub.step([](HubState&, const HubCtx& c) { return c; });
    desktop_request_task_start(ctx, hub.loop.executor());
    desktop_request_task_stop();
  }
  for (const auto& row : rows) {
    SCOPED_TRACE(row.method);
    EXPECT_EQ(desktop(row.method, row.params), "False|Mirvane is stopping");
  }
}

// The settings pages' methods: this device's own settings, or, when the
// params name another device, the admin_ name sent there (refused here
// first when it has none).
TEST(CommandHandler, TheWindowsSettingsMethodsReachTheirOwnCode) {
  struct Row {
    const char* method;
    const char* params;
    const char* answer;
  };
  const Row rows[] = {
      {"devices.ssh_remove", "{}", "missing field `id`"},
      {"devices.ssh_save", "[1]", "invalid length 1, expected a server of 3 to 9 values"},
      {"devices.nope", "{}", "unknown device administration method 'devices.nope'"},
      {"devices.requests", "{}", "unknown device administration method 'devices.requests'"},
      {"devices.set_hosting", "{}", "enabled is required"},
      {"connectors.set_enabled", "{}", "enabled is required"},
      {"connectors.nope", "{}", "unknown desktop connector method 'connectors.nope'"},
      {"connectors.nope", R"({"device":"far"})", "unknown desktop connector method 'connectors.nope'"},
      {"connectors.copy_local", "{}", "device is required"},
      {"connectors.copy_local", R"({"device":"  "})", "device is required"},
      {"jovix.", "{}", "unknown desktop jovix method 'jovix.'"},
      {"jovix.nope", R"({"device":"far"})", "unknown desktop jovix method 'jovix.nope'"},
      {"brindlow.set_enabled", "{}", "enabled is required"},
      {"brindlow.nope", R"({"device":"far"})", "unknown desktop brindlow method 'brindlow.nope'"},
      {"zari_bot.remove", "{}", "id is required"},
      {"zari_bot.remove", R"({"device":" "})", "id is required"},
      {"zari_bot.nope", R"({"device":"far"})", "unknown desktop zari_bot method 'zari_bot.nope'"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.method) + " " + row.params);
    EXPECT_EQ(desktop(row.method, row.params), std::string("False|") + row.answer);
  }
}

// What no row serves is nobody's: the same answer for the user and for a
// thread, whatever family the name seems to belong to, and nothing reaches
// the hub.
TEST(CommandHandler, ADesktopMethodWithNoRowIsUnknownToEveryone) {
  for (const char* method : {"nobodys.method", "agents.args_get", "threads.get", "Hello", "backend.open "}) {
    for (const HubCaller& caller : {HubCaller{}, HubCaller{.thread = 7}}) {
      SCOPED_TRACE(std::string(method) + (caller.thread ? " thread" : " user"));
      EXPECT_EQ(desktop(method, "{}", caller), fmt::format("False|unknown method '{}'", method));
    }
  }
}

// `shutdown` is the user's alone; the user's is answered first and only
// then signalled, by what runs after the reply is written.
TEST(CommandHandler, OnlyTheUsersShutdownIsAnsweredAndLeftForAfterTheReply) {
  for (const HubCaller& caller : {HubCaller{.thread = 7}, HubCaller{.thread = 7, .verified = true}}) {
    ControlRequest request;
    request.cmd = "shutdown";
    LocalReply reply = mirvane::testing::run_async(control_serve_known(std::move(request), caller));
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.text, "an agent thread cannot stop the Mirvane service");
    EXPECT_FALSE(reply.after);
  }
  ControlRequest request;
  request.cmd = "shutdown";
  LocalReply reply = mirvane::testing::run_async(control_serve_known(std::move(request), HubCaller{}));
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.text, "");
  EXPECT_TRUE(reply.after);
}

}  // namespace
}  // namespace mirvane::core
