// Key matchers of the agent-link records.
#include "zorbel/protocol/agent_info.h"
#include "zorbel/protocol/background_task.h"
#include "zorbel/protocol/install_info.h"

namespace zorbel {

// Relies on field_index giving -1 for an unknown key.
int background_task_field_index(std::string_view key) {
  return mirvane::base::codec::field_index<BackgroundTask>(key);
}

int InstallInfo::deserialize_field(std::string_view key) {
  return mirvane::base::codec::field_index<InstallInfo>(key);
}

// An unknown key gives 14, one past the last field (0 to 13), rather than -1.
int agent_info_field_index(std::string_view key) {
  int i = mirvane::base::codec::field_index<AgentInfo>(key);
  return i < 0 ? 14 : i;
}

// The same rule with 13 fields; the number must grow with the record, or a new last field would
// share it.
int machine_info_field_index(std::string_view key) {
  int i = mirvane::base::codec::field_index<MachineInfo>(key);
  return i < 0 ? 13 : i;
}

}  // namespace zorbel
