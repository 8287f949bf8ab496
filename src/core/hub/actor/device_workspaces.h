// One workspace for this device and one for each other device with
// threads: the repair that start-up, the message loop and remote updates
// run on the stored state.
#pragma once

#include "core/model/db/stored_state.h"

#include <string>

namespace mirvane::core {

// Makes sure this device has a workspace (named after the device, with a
// star icon and the preferences' folders, put first), that every device a
// thread runs on has one (named after the first such thread's device name,
// with a computer icon, put last), and that `active_workspace` names an
// existing workspace: the first of the preferred machine, else the first of
// the list. Neither saves nor emits. True when something changed.
bool ensure_device_workspaces(StoredState& store, const std::string& device_name);

}  // namespace mirvane::core
