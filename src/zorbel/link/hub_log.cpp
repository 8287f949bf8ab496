#include "zorbel/link/hub_log.h"

#include "zorbel/daemon/log_line.h"
#include "zorbel/link_http/hub_url.h"

namespace zorbel {

void hub_log(std::string_view url, std::string_view text) {
  daemon_log_line(redact_hub_credentials("hub link " + std::string(url) + ": " + std::string(text)));
}

void set_hub_status(DaemonState& state, const std::string& url, std::string_view status) {
  state.hub_status_set(url, redact_hub_credentials(status));
}

}  // namespace zorbel
