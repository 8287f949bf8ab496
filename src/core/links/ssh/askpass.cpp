#include "core/links/ssh/askpass.h"

#include "base/utf8.h"
#include "platform/process.h"

#include <cstdio>

namespace mirvane::core {

AskpassOutcome ssh_askpass_main() {
  auto secret = platform::get_env("MIRVANE_SSH_ASKPASS_SECRET");
  if (!secret || !base::is_valid_utf8(*secret)) return {};
  std::string line = *secret + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  return {true, 0};
}

}  // namespace mirvane::core
