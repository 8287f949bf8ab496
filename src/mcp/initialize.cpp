/*
 * Builds the reply to `initialize` from the server's options and the client's parameters. It
 * settles the protocol version, then picks a name and an instruction text by mode, fills in the
 * time zone and adds a sentence on connectors when their gate is open. The texts mark the place of
 * the zone with `{}`, and the order in which the modes are tested decides which text wins.
 */
#include "mcp/initialize.h"

#include "core/model/version.h"
#include "core/model/tasks/schedule_text.h"
#include "mcp/catalogue.h"

#include <algorithm>

namespace mirvane::mcp {

namespace codec = base::codec;

namespace {

constexpr std::string_view kAutomationText =
    "Mirvane built-in Browser Use and macOS Computer Use tools. Go straight to the action without "
    "status/permissions checks, prefer `action: \"steps\"` to batch sequential interactions in one "
    "call, and set `screenshot: false` when the accessibility tree already contains all needed "
    "information.";
constexpr std::string_view kTasksWithPeersText =
    "Manage Mirvane scheduled tasks and privately collaborate with other local agents or bots via "
    "KESTUN. Use `list_peers` to see available agents (such as codex, claude) and bots, and "
    "`ask_peer` to privately delegate a focused query or subtask (e.g. drawing a diagram, "
    "specialist review) to another agent and get its reply back. Use create_scheduled_task, "
    "list_scheduled_tasks, update_scheduled_task, and delete_scheduled_task for schedules (local "
    "timezone: {}, minimum repeat interval: 5m).";
constexpr std::string_view kTasksText =
    "Manage Mirvane scheduled tasks (reminders, recurring checks, one-time scheduled runs). Use "
    "create_scheduled_task, list_scheduled_tasks, update_scheduled_task, and "
    "delete_scheduled_task. Tasks created here default to triggering in the current "
    "chat/thread. This device's local timezone is {}. Minimum repeat interval is 5m.";
constexpr std::string_view kFullText =
    "Mirvane runs coding agents, KESTUN peer delegation, and scheduled tasks on the user's "
    "devices. Use `list_peers` and `ask_peer` to privately consult or delegate subtasks to another "
    "agent or bot (e.g. codex, claude). Start a thread on a device with start_thread (it waits "
    "for the agent's reply), continue it with send_message, and read it with get_thread. Manage "
    "reminders and scheduled tasks with create_scheduled_task, list_scheduled_tasks, "
    "update_scheduled_task, and delete_scheduled_task (local timezone: {}). Leave `device` out "
    "for this machine; list_devices names the others.";
// Begins with a space because it is appended directly to whichever text was chosen.
constexpr std::string_view kConnectorSentence =
    " Pelluro connectors are enabled: use list_connectors, connect_connector, wait_for_connector, "
    "search_connector_tools, describe_connector_tool, call_connector_read_tool, and "
    "call_connector_write_tool to connect third-party accounts in chat and invoke their tools "
    "(confirm with the user before write tools).";

// Replaces the first `{}` and no later one: "timezone is {}." with "UTC" becomes "timezone is
// UTC.". A text without the mark comes back unchanged.
std::string with_zone(std::string_view text, const std::string& zone) {
  std::string out(text);
  auto at = out.find("{}");
  if (at != std::string::npos) out.replace(at, 2, zone);
  return out;
}

}  // namespace

// control_services hands this function out as the timezone service; initialize_result also falls
// back on it when that service is not set.
std::string local_timezone_or_utc() { return core::local_timezone_or_utc(); }

codec::Value initialize_result(const CallContext& c, const codec::Value& params,
                               const Services& services) {
  // Stays the answer when the client sends no version, a non-string or one not listed below. A
  // client asking for "2024-11-05" gets that back; one asking for "2023-01-01" gets "2025-06-18".
  std::string version = "2025-06-18";
  if (const auto* v = params.find("protocolVersion"); v && v->is_string()) {
    const auto& s = v->as_string();
    if (s == "2024-11-05" || s == "2025-03-26" || s == "2025-06-18") version = s;
  }
  // Calling an empty std::function throws, hence the test before the call.
  const std::string zone = services.timezone ? services.timezone() : local_timezone_or_utc();

  std::string_view name;
  std::string instructions;
  // True when the list names nothing besides these two domains; std::all_of also holds for a list
  // that is present but empty.
  const bool automation =
      c.domains && std::all_of(c.domains->begin(), c.domains->end(), [](const std::string& d) {
        return d == "browser" || d == "computer";
      });
  // Tested first, so a browser-only list gives the automation name even with tasks_only set. The
  // peers case must come before plain tasks_only, which would match it too. with_peers without
  // tasks_only ends in the full text.
  if (automation) {
    name = "mirvane-automation";
    instructions = kAutomationText;
  } else if (c.tasks_only && c.with_peers) {
    name = "mirvane-tasks";
    instructions = with_zone(kTasksWithPeersText, zone);
  } else if (c.tasks_only) {
    name = "mirvane-tasks";
    instructions = with_zone(kTasksText, zone);
  } else {
    name = "mirvane";
    instructions = with_zone(kFullText, zone);
  }
  // Uses the catalogue's own gate, so the text does not advertise connector tools while that gate
  // is closed. In the open catalogue this may ask the probe.
  if (connectors_tools_enabled(c, services.connectors_enabled)) instructions += kConnectorSentence;

  // An empty object is enough to announce the tools capability; it claims no extras such as change
  // notifications.
  codec::Value tools = codec::Value::object();
  codec::Value caps = codec::Value::object();
  caps.set("tools", std::move(tools));
  codec::Value info = codec::Value::object();
  info.set("name", std::string(name));
  info.set("version", core::kVersion);
  codec::Value out = codec::Value::object();
  out.set("protocolVersion", version);
  out.set("capabilities", std::move(caps));
  out.set("serverInfo", std::move(info));
  out.set("instructions", std::move(instructions));
  return out;
}

}  // namespace mirvane::mcp
