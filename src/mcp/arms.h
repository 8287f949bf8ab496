// The tool arms, one family per file (arms_<family>.cpp); the dispatcher
// routes each tool name to one of them.
#pragma once

#include "mcp/dispatcher.h"

#include <string_view>

namespace mirvane::mcp {

// The arm of `name`, or null when no arm of this build serves it.
Arm find_arm(std::string_view name);

// Families.
base::Result<ToolOutput> arm_list_devices(const ArmCall&);
// Every arm shares this signature, so that its address fits the Arm column of kArms in arms.cpp.
// Declaring an arm here does not make it reachable: find_arm returns it only once kArms lists it
// under a tool name.
base::Result<ToolOutput> arm_list_threads(const ArmCall&);
base::Result<ToolOutput> arm_start_thread(const ArmCall&);
base::Result<ToolOutput> arm_send_message(const ArmCall&);
base::Result<ToolOutput> arm_get_thread(const ArmCall&);
base::Result<ToolOutput> arm_wait_for_turn(const ArmCall&);
base::Result<ToolOutput> arm_stop_thread(const ArmCall&);
base::Result<ToolOutput> arm_list_workspaces(const ArmCall&);
// Served as "mirvane_workspace", and the next one as "mirvane_thread_admin"; the thread arms above
// go by their own names without the "arm_" prefix.
base::Result<ToolOutput> arm_workspace(const ArmCall&);
base::Result<ToolOutput> arm_thread_admin(const ArmCall&);
base::Result<ToolOutput> arm_list_peers(const ArmCall&);
base::Result<ToolOutput> arm_ask_peer(const ArmCall&);
base::Result<ToolOutput> arm_create_bot(const ArmCall&);
base::Result<ToolOutput> arm_update_bot(const ArmCall&);
base::Result<ToolOutput> arm_delete_bot(const ArmCall&);
base::Result<ToolOutput> arm_list_groups(const ArmCall&);
base::Result<ToolOutput> arm_create_group(const ArmCall&);
base::Result<ToolOutput> arm_update_group(const ArmCall&);
base::Result<ToolOutput> arm_add_bot_to_group(const ArmCall&);
base::Result<ToolOutput> arm_remove_bot_from_group(const ArmCall&);
// Served as "mirvane_bot_admin", unlike the other bot and group arms, whose tool names are the
// function names without "arm_".
base::Result<ToolOutput> arm_bot_admin(const ArmCall&);
// The task arms have longer tool names than functions: arm_run_task, for one, is served as
// "run_scheduled_task".
base::Result<ToolOutput> arm_list_tasks(const ArmCall&);
base::Result<ToolOutput> arm_create_task(const ArmCall&);
base::Result<ToolOutput> arm_update_task(const ArmCall&);
base::Result<ToolOutput> arm_delete_task(const ArmCall&);
base::Result<ToolOutput> arm_run_task(const ArmCall&);
base::Result<ToolOutput> arm_list_connectors(const ArmCall&);
base::Result<ToolOutput> arm_connect_connector(const ArmCall&);
base::Result<ToolOutput> arm_wait_for_connector(const ArmCall&);
base::Result<ToolOutput> arm_search_connector_tools(const ArmCall&);
base::Result<ToolOutput> arm_describe_connector_tool(const ArmCall&);
// Reading and writing calls are separate arms under separate tool names, so the name alone tells
// which kind was asked for.
base::Result<ToolOutput> arm_call_connector_read_tool(const ArmCall&);
base::Result<ToolOutput> arm_call_connector_write_tool(const ArmCall&);
// From here on the tool names carry the prefix "mirvane_" in place of "arm_", as in "mirvane_fs".
// kArms takes the address of each arm, so a build that includes the table must also link a
// definition for it.
base::Result<ToolOutput> arm_fs(const ArmCall&);
base::Result<ToolOutput> arm_agents(const ArmCall&);
base::Result<ToolOutput> arm_skills(const ArmCall&);
base::Result<ToolOutput> arm_term(const ArmCall&);
base::Result<ToolOutput> arm_browser(const ArmCall&);
base::Result<ToolOutput> arm_computer(const ArmCall&);
base::Result<ToolOutput> arm_ssh(const ArmCall&);
base::Result<ToolOutput> arm_device_admin(const ArmCall&);

// A reply shown as indented JSON.
base::Result<ToolOutput> pretty_output(base::Result<base::codec::Value> reply);

}  // namespace mirvane::mcp
