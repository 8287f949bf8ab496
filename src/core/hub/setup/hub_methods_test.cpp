#include "core/hub/setup/hub_methods.h"

#include "core/links/inbox/method_table.h"
#include "core/hub/actor/hub_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirvane::core {
namespace {

using testing::HubFixture;

// A name under a family's prefix reaches the family's row.
std::string method_of(const MethodRow& row) {
  const bool family = row.name.ends_with('.') || row.name.ends_with('_');
  return std::string(row.name) + (family ? "x" : "");
}

// The hub serves the names the method table gives it and no other: each
// of its rows (and the service's own questions) reaches a handler that
// knows it; a row the table routes elsewhere, a command the gate only
// judges, and a name with no row are unknown to the user as to a thread.
TEST(HubOps, TheHubServesExactlyTheNamesItsRowsRouteToIt) {
  HubFixture f;
  f.hub->update([](HubActor& h, const HubCtx&) {
    Thread caller;
    caller.id = 1;
    caller.title = "caller";
    caller.agent = "claude";
    caller.access = AccessLevel::full;
    h.state.store.threads.push_back(caller);
  });
  const auto unknown = [](std::string_view m) { return "unknown method '" + std::string(m) + "'"; };

  std::vector<std::string> served;
  std::vector<std::string> not_served = {"nobodys.method", "tasks.nope", "threads.nope", "bots.nope"};
  const auto rows = method_rows();
  for (const MethodRow* row = rows.begin; row != rows.end; ++row)
    (row->hub_route == HubRoute::none ? not_served : served).push_back(method_of(*row));
  const auto own = hub_only_names();
  for (const HubOnlyName* n = own.begin; n != own.end; ++n)
    (n->side.route == HubRoute::none ? not_served : served).push_back(std::string(n->name));

  for (const auto& m : served) {
    SCOPED_TRACE(m);
    EXPECT_NE(f.error(m, "{}"), unknown(m));
  }
  for (const auto& m : not_served) {
    SCOPED_TRACE(m);
    EXPECT_EQ(f.error(m, "{}"), unknown(m));
    EXPECT_EQ(f.error(m, R"({"id":1})", HubCaller{1, true}), unknown(m));
  }
}

}  // namespace
}  // namespace mirvane::core
