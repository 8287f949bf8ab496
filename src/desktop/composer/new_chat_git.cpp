/*
 * Reads a folder's git facts by one of three routes and turns each outcome into a NewChatGitFetch.
 * The two remote routes build a request, wait for its reply and hand that reply to a decoder of
 * their own. The request builder and the decoders do no I/O, so they can be run on hand-made
 * values.
 */
#include "desktop/composer/new_chat_git.h"

#include "base/utf8.h"
#include "core/links/exec/device_exec.h"
#include "core/links/zorbel_bridge/client.h"
#include "core/links/zorbel_bridge/device_git_facts.h"
#include "core/model/ssh_records/servers.h"

#include <cstdint>
#include <string_view>
#include <utility>
#include <variant>

namespace mirvane::desktop {

namespace codec = base::codec;

namespace {

// `$1` is the folder, so it needs no quoting; a detached HEAD prints "HEAD".
constexpr std::string_view kBranchCommand =
    R"(git -C "$1" symbolic-ref --quiet --short HEAD || git -C "$1" rev-parse --abbrev-ref HEAD)";

NewChatGitFetch ask_git_project(const std::string& device, const std::filesystem::path& folder) {
  auto request = core::git_project_request(folder);
  // The variant holds either a ready outcome, which leaves nothing to send, or the request value;
  // std::get below would throw on the outcome.
  if (std::holds_alternative<core::GitFactsOutcome>(request)) return NewChatGitFetch::failed();
  // A server removed from the settings is not dialled again.
  if (core::service_client_precheck(device, "mirvane")) return NewChatGitFetch::failed();
  auto client = core::agent_bridge_client(device, "mirvane");
  auto rx = core::agent_bridge_call(client, "git.project", std::get<codec::Value>(std::move(request)));
  return git_project_fetch(core::agent_bridge_recv(rx));
}

}  // namespace

NewChatGitFetch read_new_chat_git(const std::optional<std::string>& device, const std::filesystem::path& folder) {
  if (!device) return core::worktree_info_for_path(folder);
  // The test for the core service is reached only for SSH ids; other devices go straight to
  // "git.project".
  if (core::is_ssh_device_id(*device) && !core::ssh_device_has_core(*device))
    return branch_exec_fetch(core::device_zorbel_call(*device, "exec", branch_exec_params(folder)));
  return ask_git_project(*device, folder);
}

NewChatGitFetch git_project_fetch(base::Result<codec::Value> reply) {
  if (!reply.ok()) return NewChatGitFetch::failed();
  // The empty optional converts to a fetch of kind none. This must come before the decoding, where
  // an unreadable value counts as failed.
  if (reply.value().is_null()) return NewChatGit();
  auto facts = core::ProjectGit::from_json_value(std::move(reply).value());
  if (!facts.ok()) return NewChatGitFetch::failed();
  return NewChatGit(std::move(facts).value());
}

codec::Value branch_exec_params(const std::filesystem::path& folder) {
  codec::Value argv = codec::Value::array();
  argv.push_back("sh");
  argv.push_back("-c");
  // symbolic-ref goes first because it names the branch even before the first commit, when
  // rev-parse fails; on a detached HEAD it exits non-zero and rev-parse takes over.
  argv.push_back(std::string(kBranchCommand));
  // With "sh -c", the word after the script becomes $0; without this filler the folder would land
  // there and $1 would be empty.
  argv.push_back("sh");
  argv.push_back(folder.string());
  codec::Value params = codec::Value::object();
  params.set("argv", std::move(argv));
  params.set("timeout_ms", std::uint64_t{5000});
  return params;
}

NewChatGitFetch branch_exec_fetch(base::Result<codec::Value> reply) {
  if (!reply.ok()) return NewChatGitFetch::failed();
  NewChatGitFetch fetch;
  // Set before the checks below, so that an answer without a branch is still marked as coming from
  // the shell route.
  fetch.shell = true;
  const codec::Value& answer = reply.value();
  const codec::Value* out = answer.is_object() ? answer.find("stdout") : nullptr;
  const codec::Value* code = answer.is_object() ? answer.find("exit_code") : nullptr;
  // The decoded number may be held as signed or unsigned, so both forms of zero count; a missing
  // code or the text "0" does not.
  const bool zero = code && ((code->is_u64() && code->as_u64() == 0) || (code->is_i64() && code->as_i64() == 0));
  if (!zero || !out || !out->is_string()) return fetch;
  const std::string_view branch = base::trim_unicode_space(out->as_string());
  if (branch.empty()) return fetch;
  fetch.kind = NewChatGitFetch::Kind::facts;
  fetch.branch = std::string(branch);
  return fetch;
}

}  // namespace mirvane::desktop
