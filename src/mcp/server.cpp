#include "mcp/server.h"

#include "base/diag.h"

namespace mirvane::mcp {

int run_mcp_server(const std::vector<std::string>&) { return base::role_not_available("mcp"); }

}  // namespace mirvane::mcp
