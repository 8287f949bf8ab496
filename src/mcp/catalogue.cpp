#include "mcp/catalogue.h"

#include "base/codec/parse.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

namespace mirvane::mcp {

extern const char kToolsJson[];

namespace codec = base::codec;

namespace {

enum class Gate : uint8_t { domain, connectors, computer };

struct ToolGate {
  std::string_view name;
  std::string_view domain;
  Gate gate = Gate::domain;
};

// Every tool with its domain, in catalogue order.
constexpr std::array<ToolGate, 41> kTools = {{
    {"list_devices", "devices"},
    {"mirvane_ssh", "devices"},
    {"mirvane_device_admin", "devices"},
    {"list_threads", "threads"},
    {"start_thread", "threads"},
    {"send_message", "threads"},
    {"get_thread", "threads"},
    {"wait_for_turn", "threads"},
    {"stop_thread", "threads"},
    {"list_workspaces", "threads"},
    {"mirvane_workspace", "threads"},
    {"mirvane_thread_admin", "threads"},
    {"list_scheduled_tasks", "tasks"},
    {"create_scheduled_task", "tasks"},
    {"update_scheduled_task", "tasks"},
    {"delete_scheduled_task", "tasks"},
    {"run_scheduled_task", "tasks"},
    {"list_peers", "peers"},
    {"ask_peer", "peers"},
    {"create_bot", "peers"},
    {"update_bot", "peers"},
    {"delete_bot", "peers"},
    {"list_groups", "peers"},
    {"create_group", "peers"},
    {"add_bot_to_group", "peers"},
    {"remove_bot_from_group", "peers"},
    {"update_group", "peers"},
    {"mirvane_bot_admin", "peers"},
    {"list_connectors", "connectors", Gate::connectors},
    {"connect_connector", "connectors", Gate::connectors},
    {"wait_for_connector", "connectors", Gate::connectors},
    {"search_connector_tools", "connectors", Gate::connectors},
    {"describe_connector_tool", "connectors", Gate::connectors},
    {"call_connector_read_tool", "connectors", Gate::connectors},
    {"call_connector_write_tool", "connectors", Gate::connectors},
    {"mirvane_fs", "fs"},
    {"mirvane_term", "term"},
    {"mirvane_agents", "agents"},
    {"mirvane_browser", "browser"},
    {"mirvane_computer", "computer", Gate::computer},
    {"mirvane_skills", "skills"},
}};

// The properties that only the standalone form of the task tools carries.
constexpr std::array<std::string_view, 5> kStandaloneTaskProps = {"device", "project", "agent",
                                                                  "model", "access"};

const ToolGate* find_tool(std::string_view name) {
  for (const auto& t : kTools)
    if (t.name == name) return &t;
  return nullptr;
}

bool list_holds(const CallContext& c, std::string_view name) {
  const auto& l = *c.domains;
  return std::any_of(l.begin(), l.end(), [&](const std::string& d) { return d == "all" || d == name; });
}

// The gate, with the connector answer computed at most once per request.
bool gate_open(const CallContext& c, const ToolGate& t, const ConnectorsProbe& probe,
               std::optional<bool>& connectors) {
  switch (t.gate) {
    case Gate::connectors:
      if (!connectors) connectors = connectors_tools_enabled(c, probe);
      return *connectors;
    case Gate::computer:
      return computer_tool_enabled(c);
    case Gate::domain:
      break;
  }
  if (!domain_enabled(c, t.domain)) return false;
  // Never served while tasks-only is set, with or without a domain list.
  if (t.name == "run_scheduled_task" && c.tasks_only) return false;
  // The tasks-only catalogue does not list the bot admin tool, so it does
  // not serve it either, whatever --with-peers says.
  if (t.name == "mirvane_bot_admin" && c.tasks_only && !c.domains) return false;
  return true;
}

void drop_member(codec::Value& obj, std::string_view key) {
  if (!obj.is_object()) return;
  auto& m = obj.as_object();
  m.erase(std::remove_if(m.begin(), m.end(), [&](const codec::Member& x) { return x.key == key; }),
          m.end());
}

}  // namespace

bool domain_enabled(const CallContext& c, std::string_view domain) {
  if (c.domains) return list_holds(c, domain);
  if (!c.tasks_only) return true;
  if (domain == "tasks") return true;
  if (domain == "peers") return c.with_peers;
  if (domain == "browser") return c.with_browser;
  return false;
}

bool connectors_tools_enabled(const CallContext& c, const ConnectorsProbe& probe) {
  if (c.domains) return list_holds(c, "connectors");
  if (c.with_connectors) return true;
  return !c.tasks_only && probe && probe();
}

bool computer_tool_enabled(const CallContext& c) {
  if (c.domains) return list_holds(c, "computer");
  return !c.tasks_only || c.with_computer;
}

bool tool_served(const CallContext& c, std::string_view name, const ConnectorsProbe& probe) {
  const ToolGate* t = find_tool(name);
  if (!t) return false;
  std::optional<bool> connectors;
  return gate_open(c, *t, probe, connectors);
}

codec::Value list_tools(const CallContext& c, const ConnectorsProbe& probe) {
  auto parsed = codec::parse(kToolsJson);
  codec::Value out = codec::Value::array();
  if (!parsed.ok() || !parsed.value().is_array()) return out;
  std::optional<bool> connectors;
  for (auto& def : parsed.value().as_array()) {
    const auto* name = def.find("name");
    if (!name || !name->is_string()) continue;
    const ToolGate* t = find_tool(name->as_string());
    if (!t || !gate_open(c, *t, probe, connectors)) continue;
    if (t->domain == "tasks" && c.tasks_only) {
      auto* schema = def.find("inputSchema");
      auto* props = schema ? schema->find("properties") : nullptr;
      if (props)
        for (auto key : kStandaloneTaskProps) drop_member(*props, key);
    }
    out.push_back(std::move(def));
  }
  return out;
}

}  // namespace mirvane::mcp
