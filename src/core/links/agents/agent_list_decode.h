// Reading agent lists received from agent daemons, and small helpers of
// the agent side of the service: per-device list outcomes, the sessions
// that survive the move to private agent homes, the stored extra
// arguments, and table cells for CSV and Markdown exports.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/model/db/app_db.h"
#include "zorbel/protocol/agent_info.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mirvane::core {

// An `agents.list` reply: an array of AgentInfo records (objects or
// positional arrays); the first bad element fails the whole list.
base::Result<std::vector<zorbel::AgentInfo>> agents_list_decode(const base::codec::Value& value);

// {"Ok": [agents]} or {"Err": "text"}: exactly one member.
using AgentListOutcome = std::variant<std::vector<zorbel::AgentInfo>, std::string>;
base::Result<AgentListOutcome> agent_list_outcome_decode(const base::codec::Value& value);

// Whether an entry of the daemon's session list survives the one-time move
// to private agent homes (only the program's own "mirvane:" sessions of an
// isolated agent without their own home are dropped; OMP and Antigravity
// ones survive when they chose their folder).
bool session_survives_isolation(const base::codec::Value& session);
// Whether some text argument is "--session-dir" or "--app-data-dir", or
// starts with either and "=".
bool has_data_dir_arg(const base::codec::Value& args);

// The "agent_args" setting: agent id to its extra arguments; none without
// a database, without the row, or when it is not an object of text lists.
std::optional<std::map<std::string, std::vector<std::string>>> agent_args_setting(AppDb* db);

// A CSV cell: quoted (inner quotes doubled) when it holds ",", a quote, a
// carriage return or a line feed.
std::string csv_cell(std::string_view text);
// The cells of columns [first, last) of a Markdown table row: missing ones
// empty, "|" escaped, line feeds as blanks.
std::vector<std::string> markdown_row_cells(const std::vector<std::string>& row, std::size_t first,
                                            std::size_t last);

}  // namespace mirvane::core
