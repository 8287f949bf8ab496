// Desktop requests while the hub's request channel is closed: before the
// service has opened it and after it began to stop.
#include "core/serve/control/command_handler.h"

#include "base/codec/parse.h"
#include "core/hub/desktop/revision_log.h"
#include "run_async.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

TEST(CommandHandler, DesktopRequestsWithoutTheHubSayTheServiceIsStopping) {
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
    ControlRequest request;
    request.cmd = "desktop";
    request.method = row.method;
    request.params = base::codec::parse(row.params).value();
    auto r = testing::run_async(handle_command(std::move(request), HubCaller{}));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().full(), "Mirvane is stopping");
  }
}

}  // namespace
}  // namespace mirvane::core
