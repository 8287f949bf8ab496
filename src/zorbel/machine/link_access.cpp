/*
 * Decides whether a tool call from a hub link may run at once, needs a person's approval or is
 * refused. Both functions let local callers and full links through first, so the later checks see
 * only restricted links. The decision for built-in tools also looks at exec arguments and can
 * return replacements, which the caller must run instead of the given ones.
 */
#include "zorbel/machine/link_access.h"

#include "zorbel/base_names.h"
#include "zorbel/calls/link_access.h"
#include "zorbel/machine/approvals.h"
#include "zorbel/machine/readonly_command.h"

#include <fmt/format.h>

namespace zorbel {

namespace {

// An `exec` call is a start when its `action` is absent, not a string, or
// exactly "start".
bool exec_is_start(const codec::Value& args) {
  const codec::Value* action = args.find("action");
  return !action || !action->is_string() || action->as_string() == "start";
}

}  // namespace

AccessVerdict tool_needs_approval(const Config& config, const RequestOrigin& origin,
                                  std::string_view tool, const codec::Value& args, bool approvals) {
  if (origin.is_local()) return AccessVerdict::allowed();
  const AccessLevel level = link_access_level(config, origin).value_or(AccessLevel::ask);
  if (level == AccessLevel::full) return AccessVerdict::allowed();
  if (tool == "read") return AccessVerdict::allowed();
  auto refused = [&] {
    return AccessVerdict::refused(fmt::format(
        "`{}` needs a link with more access than `{}` (zorbel connect \u2026 --access)", tool, access_level_text(level)));
  };
  if (level == AccessLevel::read_only) return refused();
  const bool file_change = tool == "write" || tool == "edit";
  // Without approvals this return comes before the exec branch, so even read-only commands and
  // reads of a running execution are refused.
  if (!approvals) return file_change && level == AccessLevel::edit ? AccessVerdict::allowed() : refused();
  if (file_change && level == AccessLevel::edit) return AccessVerdict::allowed();
  if (tool == "exec") {
    // Any string other than "start" passes here, for example "cancel", since such a call starts no
    // command.
    if (!exec_is_start(args)) return AccessVerdict::allowed();
    // Read-only starts run at once, but only when they stay away from the
    // places hubs may not read, and with the programs a repository could
    // configure switched off.
    if (is_read_only_command(args) && !read_only_command_reaches_private(args)) {
      // When no hardened form comes back, the call falls through to the approval below instead of
      // running as given.
      if (auto hardened = harden_read_only_exec(args)) {
        AccessVerdict v = AccessVerdict::allowed();
        v.arguments = std::move(*hardened);
        return v;
      }
    }
  }
  // Approval is tied to these two levels by name, so any other level ends in a refusal, as does an
  // unknown tool.
  const bool known_asking = level == AccessLevel::ask || level == AccessLevel::edit;
  if ((file_change || tool == "exec") && known_asking)
    return AccessVerdict::needs_approval(approval_summary(tool, args));
  return refused();
}

HostToolDecision host_tool_access(const Config& config, const RequestOrigin& origin,
                                  bool approvals, std::string_view label) {
  if (origin.is_local()) return {};
  const AccessLevel level = link_access_level(config, origin).value_or(AccessLevel::ask);
  if (level == AccessLevel::full) return {};
  if ((level == AccessLevel::ask || level == AccessLevel::edit) && approvals)
    return {HostToolDecision::Kind::AllowedWithApproval, {}};
  return {HostToolDecision::Kind::Denied,
          fmt::format("{} needs a `full` link, or `ask` / `edit` with approvals: true (this link is "
                      "`{}`; zorbel connect \u2026 --access)",
                      label, access_level_text(level))};
}

}  // namespace zorbel
