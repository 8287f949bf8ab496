/*
 * Maps tool names to the functions that serve them and offers a shared way to turn a reply into
 * tool output. A caller looks up a name with find_arm, must check for null, and then calls the arm
 * it got.
 */
#include "mcp/arms.h"

#include "mcp/tool_text.h"

#include <array>
#include <utility>

namespace mirvane::mcp {

namespace {

// The string is the name a caller asks for and need not resemble the function's:
// "list_scheduled_tasks" leads to arm_list_tasks. Names must be unique, since the first match wins
// and a later duplicate would never be reached.
constexpr std::pair<std::string_view, Arm> kArms[] = {
    {"list_devices", arm_list_devices},
    {"mirvane_ssh", arm_ssh},
    {"mirvane_device_admin", arm_device_admin},
    {"list_threads", arm_list_threads},
    {"start_thread", arm_start_thread},
    {"send_message", arm_send_message},
    {"get_thread", arm_get_thread},
    {"wait_for_turn", arm_wait_for_turn},
    {"stop_thread", arm_stop_thread},
    {"list_workspaces", arm_list_workspaces},
    {"mirvane_workspace", arm_workspace},
    {"mirvane_thread_admin", arm_thread_admin},
    {"list_scheduled_tasks", arm_list_tasks},
    {"list_peers", arm_list_peers},
    {"ask_peer", arm_ask_peer},
    {"create_bot", arm_create_bot},
    {"update_bot", arm_update_bot},
    {"delete_bot", arm_delete_bot},
    {"list_groups", arm_list_groups},
    {"create_group", arm_create_group},
    {"update_group", arm_update_group},
    {"add_bot_to_group", arm_add_bot_to_group},
    {"remove_bot_from_group", arm_remove_bot_from_group},
    {"mirvane_bot_admin", arm_bot_admin},
    {"create_scheduled_task", arm_create_task},
    {"update_scheduled_task", arm_update_task},
    {"delete_scheduled_task", arm_delete_task},
    {"run_scheduled_task", arm_run_task},
    {"list_connectors", arm_list_connectors},
    {"connect_connector", arm_connect_connector},
    {"wait_for_connector", arm_wait_for_connector},
    {"search_connector_tools", arm_search_connector_tools},
    {"describe_connector_tool", arm_describe_connector_tool},
    {"call_connector_read_tool", arm_call_connector_read_tool},
    {"call_connector_write_tool", arm_call_connector_write_tool},
    {"mirvane_fs", arm_fs},
    {"mirvane_term", arm_term},
    {"mirvane_agents", arm_agents},
    {"mirvane_browser", arm_browser},
    {"mirvane_computer", arm_computer},
    {"mirvane_skills", arm_skills},
};

}  // namespace

Arm find_arm(std::string_view name) {
  // A linear scan with an exact, case-sensitive comparison; the order of the entries does not
  // affect the result as long as the names differ.
  for (const auto& [n, arm] : kArms)
    if (n == name) return arm;
  return nullptr;
}

base::Result<ToolOutput> pretty_output(base::Result<base::codec::Value> reply) {
  // An error is handed on unchanged, so value() below is read only from a reply that succeeded.
  if (!reply.ok()) return std::move(reply).error();
  return ToolOutput{pretty_json(reply.value()), {}};
}

}  // namespace mirvane::mcp
