// `mirvane_agents`: the device's agents, their models, a backend test and
// the usage snapshot; `mirvane_skills`: the built-in skill documents and
// this machine's status report.
#include "device_cli/agent_ops.h"
#include "device_cli/status_report.h"
#include "core/model/paths.h"
#include "core/links/skills/skill_docs.h"
#include "mcp/arms.h"
#include "mcp/tool_args.h"

namespace mirvane::mcp {

namespace codec = base::codec;

base::Result<ToolOutput> arm_agents(const ArmCall& call) {
  MIRVANE_TRY(action, arg_required_text(call.args, "action"));
  if (action == "list") return pretty_output(core::agent_ops_list(call.device));
  if (action == "models" || action == "test") {
    MIRVANE_TRY(agent, arg_required_text(call.args, "agent"));
    return pretty_output(action == "models" ? core::agent_ops_models(call.device, agent)
                                            : core::agent_ops_test(call.device, agent));
  }
  if (action == "usage")
    return pretty_output(core::usage_ops_snapshot(call.device, arg_flag(call.args, "force", false), /*fold=*/true));
  return base::make_error("unknown agents action `{}`", action);
}

base::Result<ToolOutput> arm_skills(const ArmCall& call) {
  MIRVANE_TRY(action, arg_required_text(call.args, "action"));
  if (action == "list") {
    codec::Value topics = codec::Value::array();
    codec::Value files = codec::Value::array();
    for (const auto& f : core::skill_files()) files.push_back(std::string(f.path));
    for (auto& t : core::skill_topic_names()) topics.push_back(std::move(t));
    codec::Value out = codec::Value::object();
    out.set("skill", "mirvane");
    out.set("topics", std::move(topics));
    out.set("files", std::move(files));
    out.set("dir", core::app_skills_dir().string());
    return pretty_output(std::move(out));
  }
  if (action == "show") {
    auto topic = arg_string(call.args, "topic");
    auto text = core::skill_doc_text(topic ? std::optional<std::string_view>(*topic) : std::nullopt);
    if (!text) {
      std::string names;
      for (const auto& t : core::skill_topic_names()) names += (names.empty() ? "" : ", ") + t;
      return base::make_error("unknown topic (available: {})", names);
    }
    return ToolOutput{std::string(*text), {}};
  }
  if (action == "status" || action == "doctor")
    return pretty_output(core::status_report(action == "doctor"));
  return base::make_error("unknown skills action `{}`", action);
}

}  // namespace mirvane::mcp
