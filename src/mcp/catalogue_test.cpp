/*
 * Pins down what the catalogue lists and serves under different options: how many tools, in which
 * order, with which exact JSON, and that a call's gate agrees with the listing. A test sets up a
 * CallContext, gets an array from list_tools and looks into it by name through small helpers. The
 * connector probe is a lambda where its answer matters and nullptr elsewhere. The numbers and
 * texts here mirror the tool definitions, so a tool added, moved or reworded there needs the
 * matching change here.
 */
#include "mcp/catalogue.h"

#include "base/codec/parse.h"
#include "base/codec/writer.h"

#include <gtest/gtest.h>

#include <set>

namespace mirvane::mcp {
namespace {

namespace codec = base::codec;
using Strings = std::vector<std::string>;

// An empty list leaves c.domains unset instead of setting an empty one. So ctx({}, true) is a
// tasks-only server without a domain list, which the gates treat differently from one with a list.
CallContext ctx(std::initializer_list<const char*> domains, bool tasks_only = false) {
  CallContext c;
  if (domains.size() > 0) c.domains = Strings(domains.begin(), domains.end());
  c.tasks_only = tasks_only;
  return c;
}

// Keeps the array's order, which OrderAndForms relies on when it indexes the result.
Strings names(const codec::Value& tools) {
  Strings out;
  for (const auto& t : tools.as_array()) out.push_back(t.find("name")->as_string());
  return out;
}

// The result points into `tools`, so callers keep the listing in a local variable. A miss records
// a failure without ending the test, and the array itself is returned because a reference has to
// refer to something.
const codec::Value& tool(const codec::Value& tools, std::string_view name) {
  for (const auto& t : tools.as_array())
    if (t.find("name")->as_string() == name) return t;
  ADD_FAILURE() << "no tool " << name;
  return tools;
}

// Keys come in the order of the definition, so a comparison with a list checks the order of the
// properties too.
std::vector<std::string> prop_names(const codec::Value& t) {
  std::vector<std::string> out;
  for (const auto& m : t.find("inputSchema")->find("properties")->as_object()) out.push_back(m.key);
  return out;
}

TEST(Catalogue, CountsByOptions) {
  struct Case {
    const char* name;
    CallContext c;
    bool connectors_on;
    size_t count;
  };
  CallContext open;
  // Its row runs with a probe that answers false and still expects 41 tools: the flag alone opens
  // the connector tools.
  CallContext with_conn;
  with_conn.with_connectors = true;
  CallContext tasks_only = ctx({}, true);
  CallContext tasks_all = ctx({}, true);
  tasks_all.with_peers = tasks_all.with_connectors = tasks_all.with_browser = tasks_all.with_computer = true;
  CallContext tasks_peers = ctx({}, true);
  tasks_peers.with_peers = true;
  // The counts add up by group. Connectors bring 7 (34 to 41). Peers bring 10 in tasks-only (4 to
  // 14) but 11 as a domain, which includes mirvane_bot_admin. Tasks are 5, or 4 with tasks-only,
  // which drops run_scheduled_task. With everything on, that makes 4 + 10 + 7 + 1 browser + 1
  // computer = 23. In the last row a list that names no known domain gives nothing, even with the
  // probe answering true; it does not fall back to the open catalogue.
  const Case cases[] = {
      {"open, connectors off", open, false, 34},
      {"open, connectors on", open, true, 41},
      {"with-connectors, integration off", with_conn, false, 41},
      {"tasks-only", tasks_only, true, 4},
      {"tasks-only with peers", tasks_peers, true, 14},
      {"tasks-only with everything", tasks_all, false, 23},
      {"all", ctx({"all"}), false, 41},
      {"all with tasks-only", ctx({"all"}, true), false, 40},
      {"peers", ctx({"peers"}), false, 11},
      {"tasks", ctx({"tasks"}), false, 5},
      {"tasks with tasks-only", ctx({"tasks"}, true), false, 4},
      {"threads", ctx({"threads"}), false, 9},
      {"no known domain", ctx({"fs term"}), true, 0},
  };
  for (const auto& c : cases) {
    bool on = c.connectors_on;
    EXPECT_EQ(list_tools(c.c, [on] { return on; }).as_array().size(), c.count) << c.name;
  }
}

TEST(Catalogue, OrderAndForms) {
  auto all = list_tools(ctx({"all"}), nullptr);
  Strings n = names(all);
  // Fatal on a mismatch, because the fixed indices below would otherwise read past the end. They
  // mark where groups start: from 3 to 12 there are 9 places, the count of the threads domain.
  ASSERT_EQ(n.size(), 41u);
  EXPECT_EQ(n.front(), "list_devices");
  EXPECT_EQ(n[3], "list_threads");
  EXPECT_EQ(n[12], "list_scheduled_tasks");
  EXPECT_EQ(n[27], "mirvane_bot_admin");
  EXPECT_EQ(n[28], "list_connectors");
  EXPECT_EQ(n.back(), "mirvane_skills");
  // A set drops duplicates, so an equal size means that no name is listed twice.
  EXPECT_EQ(std::set<std::string>(n.begin(), n.end()).size(), 41u);

  EXPECT_EQ(names(list_tools(ctx({"browser", "computer"}), nullptr)),
            (Strings{"mirvane_browser", "mirvane_computer"}));

  // The standalone and short forms of the task tools.
  EXPECT_EQ(prop_names(tool(all, "create_scheduled_task")),
            (Strings{"title", "prompt", "schedule_kind", "schedule_expr", "timezone", "enabled",
                     "fresh", "device", "project", "agent", "model", "access"}));
  // The short form has no `device`, in line with call_tool, which ignores that argument on a
  // tasks-only server without a domain list.
  auto short_form = list_tools(ctx({}, true), nullptr);
  EXPECT_EQ(prop_names(tool(short_form, "create_scheduled_task")),
            (Strings{"title", "prompt", "schedule_kind", "schedule_expr", "timezone", "enabled",
                     "fresh"}));
  EXPECT_EQ(prop_names(tool(short_form, "list_scheduled_tasks")), Strings{"all"});

  // Member order of a read-only tool and of a connector tool.
  std::vector<std::string> keys;
  for (const auto& m : tool(all, "get_thread").as_object()) keys.push_back(m.key);
  EXPECT_EQ(keys, (Strings{"name", "description", "annotations", "inputSchema"}));
  keys.clear();
  for (const auto& m : tool(all, "wait_for_connector").as_object()) keys.push_back(m.key);
  EXPECT_EQ(keys, (Strings{"name", "title", "description", "inputSchema", "annotations"}));
  // Tests that the member is absent, not that it holds false: find gives a null pointer for a
  // missing key.
  EXPECT_FALSE(tool(all, "start_thread").find("annotations"));
  for (const auto& t : all.as_array()) {
    ASSERT_EQ(t.find("inputSchema")->find("type")->as_string(), "object");
    // Tools with a title, such as wait_for_connector, are passed over; for the others, having
    // annotations at all must mean read-only.
    if (const auto* a = t.find("annotations"); a && !t.find("title")) {
      EXPECT_TRUE(a->find("readOnlyHint")->as_bool()) << t.find("name")->as_string();
    }
  }
}

// Writes without spaces and in member order, so comparing the text also compares the order of the
// keys.
std::string compact(const codec::Value& v) {
  codec::TextWriter w;
  w.value(v);
  return w.take();
}

TEST(Catalogue, DefinitionsAreExact) {
  auto all = list_tools(ctx({"all"}), nullptr);
  EXPECT_EQ(compact(tool(all, "wait_for_connector")),
            R"({"name":"wait_for_connector","title":"Wait for connector authorization",)"
            R"("description":"Wait until the user finishes authorizing in the browser (up to ~45s per call). )"
            R"(Returns the connected account (and add_url if extra resource access is needed); if still pending, call it again.",)"
            R"("inputSchema":{"type":"object","required":["session_id"],"properties":{)"
            R"("session_id":{"type":"string","description":"session_id returned by connect_connector."},)"
            R"("connector":{"type":"string","description":"Connector name returned by connect_connector."}},)"
            R"("additionalProperties":false},"annotations":{"readOnlyHint":true,"openWorldHint":false}})");
  EXPECT_EQ(compact(tool(all, "run_scheduled_task")),
            R"({"name":"run_scheduled_task","description":"Trigger an existing Mirvane scheduled task immediately by id.",)"
            R"("inputSchema":{"type":"object","required":["id"],"properties":{)"
            R"("id":{"type":"string","description":"The scheduled task's id to run now."},)"
            R"("device":{"type":"string","description":"The device to use, by name (see list_devices); leave out for this machine."}}}})");
  EXPECT_EQ(compact(tool(all, "list_devices")),
            R"({"name":"list_devices","description":"The user's devices Mirvane can run agents on, and whether each can be reached now.",)"
            R"("annotations":{"readOnlyHint":true},"inputSchema":{"type":"object","properties":{}}})");
  EXPECT_EQ(compact(*tool(all, "search_connector_tools").find("inputSchema")->find("properties")->find("limit")),
            R"({"type":"integer","minimum":1,"maximum":50,"default":20})");
  // The property has no `type`, so the schema accepts a numeric id as well as a title.
  EXPECT_EQ(compact(*tool(all, "mirvane_computer").find("inputSchema")->find("properties")->find("window")),
            R"({"description":"Optional window id or title."})");
  EXPECT_EQ(compact(*tool(all, "start_thread").find("inputSchema")->find("properties")->find("access")),
            R"({"type":"string","enum":["full","edit","ask","read_only"],"description":"What it may do without asking. Default full."})");
  // Non-ASCII texts reach the client unchanged.
  EXPECT_EQ(tool(all, "create_bot").find("inputSchema")->find("properties")->find("name")
                ->find("description")->as_string().size(), 61u);
  // size() counts bytes, and a non-ASCII character takes two to four of them in UTF-8, so a
  // replaced or dropped character would usually show in the number.
  EXPECT_EQ(tool(all, "create_group").find("inputSchema")->find("properties")->find("bots")
                ->find("description")->as_string().size(), 42u);
}

// Checks each row twice, against tool_served and against the listing, so that a client is neither
// shown a tool it cannot call nor able to call one it was not shown.
TEST(Catalogue, GatesMatchTheListing) {
  CallContext tasks_peers = ctx({}, true);
  tasks_peers.with_peers = true;
  struct Case {
    const char* name;
    CallContext c;
    const char* tool;
    bool served;
  };
  const Case cases[] = {
      {"bot admin not listed in tasks-only with peers", tasks_peers, "mirvane_bot_admin", false},
      {"peer tools there", tasks_peers, "ask_peer", true},
      {"run task never with tasks-only", ctx({"tasks"}, true), "run_scheduled_task", false},
      {"run task with tasks domain", ctx({"tasks"}), "run_scheduled_task", true},
      {"get_thread with peers list", ctx({"peers"}), "get_thread", false},
      {"get_thread with all", ctx({"all"}), "get_thread", true},
      {"computer in tasks-only", ctx({}, true), "mirvane_computer", false},
      {"computer in open server", CallContext{}, "mirvane_computer", true},
      {"unknown name", CallContext{}, "nope", false},
      {"empty name", CallContext{}, "", false},
  };
  for (const auto& c : cases) {
    // With an open context the connectors gate may want the probe, so this also needs an empty
    // probe to be tolerated rather than called.
    EXPECT_EQ(tool_served(c.c, c.tool, nullptr), c.served) << c.name;
    bool listed = false;
    for (const auto& n : names(list_tools(c.c, nullptr))) listed = listed || n == c.tool;
    EXPECT_EQ(listed, c.served) << c.name;
  }
}

TEST(Catalogue, ConnectorProbeAskedOnlyForTheOpenCatalogue) {
  int asked = 0;
  // Counts through a reference, so the copy held by the std::function still increments this test's
  // `asked`.
  auto probe = [&] {
    ++asked;
    return true;
  };
  list_tools(CallContext{}, probe);
  // One question for the whole listing, although it decides about seven connector tools.
  EXPECT_EQ(asked, 1);
  CallContext with;
  with.with_connectors = true;
  list_tools(with, probe);
  list_tools(ctx({}, true), probe);
  list_tools(ctx({"all"}), probe);
  // Still 1 after three more listings: the flag, tasks-only mode and a domain list each settle the
  // matter without the probe.
  EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace mirvane::mcp
