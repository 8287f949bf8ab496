/*
 * Gets the git facts of a project folder without holding up the hub, and turns them into the start
 * or the failure of a task run. A detached coroutine asks either the named device over its bridge
 * or git on the local blocking pool. It then goes back to the hub with the outcome, whose three
 * cases (nothing, an error text, facts) decide how the run goes on.
 */
#include "core/hub/tasks/hub_git_facts.h"

#include "base/net/asio_names.h"
#include "core/hub/tasks/hub_task_runs.h"
#include "core/links/zorbel_bridge/client.h"
#include "core/model/i18n/i18n.h"
#include "core/model/rt.h"
#include "core/model/rt/local_task.h"

#include <boost/asio/use_awaitable.hpp>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

// "git.project" on the device's "mirvane" service.
asio::awaitable<GitFactsOutcome> remote_git_facts(const std::string& device,
                                                  const std::filesystem::path& project) {
  // Holds either the call's parameters or a finished outcome; in the second case the device is not
  // contacted.
  auto request = git_project_request(project);
  if (auto* refused = std::get_if<GitFactsOutcome>(&request)) co_return std::move(*refused);
  auto client = agent_bridge_client(device, "mirvane");
  auto rx = agent_bridge_call(client, "git.project", std::get<codec::Value>(std::move(request)));
  auto reply = co_await rx.async_receive(asio::use_awaitable);
  // Preset to an error, so a receive that brings no reply reads as a failed call and not as a
  // folder without a repository.
  AgentBridgeReply answer = base::Error(std::string(kAgentRuntimeStopped));
  if (reply) answer = std::move(*reply);
  GitFactsOutcome outcome = git_facts_of_reply(std::move(answer));
  co_return outcome;
}

}  // namespace

void hub_task_git_facts_start(const HubCtx& ctx, ScheduledTask task,
                              std::filesystem::path project, std::optional<std::string> device) {
  // The coroutine outlives this call, so it owns its task, path and device by value.
  rt_local_detach(rt_local_spawn(
      ctx,
      [task = std::move(task), project = std::move(project),
       device = std::move(device)](HubCtx ctx) mutable -> asio::awaitable<void> {
        GitFactsOutcome outcome;
        if (device) {
          outcome = co_await remote_git_facts(*device, project);
        } else {
          auto job = rt_spawn([project] { return worktree_info_for_path(project); });
          auto facts = co_await job.async_wait(asio::use_awaitable);
          // The outer check is for the job, the inner one for a repository. If either is empty the
          // outcome keeps its default, which fails the run as "not a Git repository".
          if (facts && *facts) outcome.result = std::move(**facts);
        }
        (void)rt_local_ctx_update(
            ctx,
            [](HubActor& hub, const HubCtx& c, ScheduledTask& t, GitFactsOutcome& o) {
              hub_git_facts_done(hub.state, c, t, std::move(o));
            },
            std::move(task), std::move(outcome));
      }));
}

void hub_git_facts_done(HubState& state, const HubCtx& ctx, const ScheduledTask& task,
                        GitFactsOutcome outcome) {
  if (std::holds_alternative<std::monostate>(outcome.result)) {
    hub_fail_task_run(
        state, ctx, task.id,
        i18n_translate_owned("The project is not a Git repository, so no worktree could be made."));
  } else if (auto* error = std::get_if<std::string>(&outcome.result)) {
    hub_fail_task_run(state, ctx, task.id, *error);
  } else {
    // This task is the copy taken when the query began; the stored record is looked up again by id
    // further on.
    hub_task_run_in_new_thread(state, ctx, task, std::get<ProjectGit>(outcome.result));
  }
}

}  // namespace mirvane::core
