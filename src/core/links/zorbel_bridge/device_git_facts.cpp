#include "core/links/zorbel_bridge/device_git_facts.h"

#include "base/utf8.h"

#include <string_view>
#include <utility>

namespace mirvane::core {

namespace codec = base::codec;

std::variant<codec::Value, GitFactsOutcome> git_project_request(const std::filesystem::path& project) {
  if (!base::is_valid_utf8(project.string())) {
    GitFactsOutcome refused;
    refused.result = std::string("path contains invalid UTF-8 characters");
    return refused;
  }
  codec::Value params = codec::Value::object();
  params.set("path", codec::Value(project.string()));
  return params;
}

GitFactsOutcome git_facts_of_reply(AgentBridgeReply reply) {
  GitFactsOutcome outcome;
  if (!reply.ok()) {
    outcome.result = reply.error().full();
  } else if (!reply.value().is_null()) {
    auto facts = ProjectGit::from_json_value(std::move(reply).value());
    if (facts.ok()) outcome.result = std::move(facts).value();
  }
  return outcome;
}

GitFactsOutcome device_git_facts(const std::string& device, const std::filesystem::path& project) {
  auto request = git_project_request(project);
  if (auto* refused = std::get_if<GitFactsOutcome>(&request)) return std::move(*refused);
  // A server removed from the settings is not dialled again.
  if (auto why = service_client_precheck(device, "mirvane")) {
    GitFactsOutcome refused;
    refused.result = std::move(*why);
    return refused;
  }
  auto client = agent_bridge_client(device, "mirvane");
  auto rx = agent_bridge_call(client, "git.project", std::get<codec::Value>(std::move(request)));
  return git_facts_of_reply(agent_bridge_recv(rx));
}

}  // namespace mirvane::core
