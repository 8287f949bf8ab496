/*
 * Makes a bare agent setup; if the temporary folder cannot be determined, /tmp becomes the working
 * folder.
 */
#include "zorbel/agents/agent_setup.h"

namespace zorbel {

namespace fs = std::filesystem;

AgentSetup agent_setup_new(std::string id, ProtocolKind protocol) {
  AgentSetup s;
  s.id = std::move(id);
  s.protocol = protocol;
  std::error_code ec;
  s.cwd = fs::temp_directory_path(ec);
  if (ec) s.cwd = "/tmp";
  return s;
}

}  // namespace zorbel
