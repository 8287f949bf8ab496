/*
 * Settles the two things hardening depends on, the folder the command starts in and how git's
 * local settings are read there, then hands the rewriting to harden_read_only_exec_in.
 */
#include "zorbel/machine/readonly_command.h"

#include "platform/git_guard.h"
#include "zorbel/agents/tool_path.h"

namespace zorbel {

namespace codec = mirvane::base::codec;
namespace fs = std::filesystem;

std::optional<codec::Value> harden_read_only_exec(const codec::Value& args) {
  return harden_read_only_exec(args, [](const fs::path& folder) {
    return mirvane::platform::GitGuard::read([&](const std::vector<std::string>& query) {
      return mirvane::platform::git_query_local(folder, query);
    });
  });
}

std::optional<codec::Value> harden_read_only_exec(const codec::Value& args,
                                                  const GitGuardReader& read_guard) {
  fs::path cwd;
  if (const codec::Value* c = args.find("cwd"); c && c->is_string()) {
    auto r = resolve_tool_path(c->as_string());
    // An unresolvable folder yields no command at all, because the guard would otherwise be read
    // from the wrong repository.
    if (!r) return std::nullopt;
    cwd = *r;
  } else {
    cwd = tool_home_dir();
  }
  return harden_read_only_exec_in(args, cwd, read_guard);
}

}  // namespace zorbel
