#include "cli/skills_cmd.h"

#include "base/options.h"
#include "cli/cli_options.h"
#include "cli/cli_output.h"
#include "core/links/agents/agent_homes.h"
#include "core/model/i18n/i18n.h"
#include "core/model/paths.h"
#include "core/links/service/cli_registration.h"
#include "core/links/skills/skill_docs.h"
#include "core/links/skills/skill_links.h"


namespace mirvane::cli {

namespace fs = std::filesystem;
namespace codec = base::codec;

namespace {

constexpr size_t kColumn = 51;

std::string described(std::string command, std::string_view description) {
  if (command.size() < kColumn) command.append(kColumn - command.size(), ' ');
  return command + std::string(description);
}

std::string usage_text() {
  const std::string indent(kColumn, ' ');
  return "usage:\n" +
         described("  mirvane skills list [--json]", "list built-in skill topics and linked agent dirs") + "\n" +
         described("  mirvane skills show [topic]", "print SKILL.md or a topic reference") + "\n" +
         described("  mirvane skills sync [--json]", "sync built-in skills into ~/.mirvane/skills/mirvane") +
         "\n" + "  mirvane skills link [--target auto|agents|claude|codex|gemini|cursor|opencode|kiro|all] [--json]\n" +
         indent + "symlink external agent skill dirs to ~/.mirvane/skills/mirvane\n" +
         "  mirvane skills unlink [--target auto|agents|claude|codex|gemini|cursor|opencode|kiro|all] [--json]\n" +
         indent + "remove Mirvane skill links from external agent dirs";
}

std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (const auto& s : items) {
    if (!out.empty()) out += sep;
    out += s;
  }
  return out;
}

codec::Value text_array(const std::vector<std::string>& items) {
  codec::Value v = codec::Value::array();
  for (const auto& s : items) v.as_array().emplace_back(s);
  return v;
}

base::Result<codec::Value> path_value(const fs::path& p) {
  auto list = core::path_list_value({p});
  if (!list.ok()) return std::move(list).error();
  return std::move(list.value().as_array().front());
}

struct Ctx {
  std::vector<std::string> rest;  // the arguments after the subcommand
  bool json = false;
  fs::path source;
  fs::path home;
  core::AgentConfigHomes homes;
};

base::Status list(const Ctx& c) {
  const auto topics = core::skill_topic_names();
  const auto linked = core::skill_linked_folders(c.home, c.homes);
  if (c.json) {
    codec::Value v = codec::Value::object();
    v.set("name", codec::Value("mirvane"));
    MIRVANE_TRY(dir, path_value(c.source));
    v.set("dir", std::move(dir));
    v.set("topics", text_array(topics));
    MIRVANE_TRY(paths, core::path_list_value(linked));
    v.set("linked", std::move(paths));
    v.set("auto_disabled", codec::Value(core::skills_link_auto_disabled()));
    return print_json(v);
  }
  std::string out = "mirvane (" + c.source.string() + ")\n";
  for (const auto& t : topics) out += "  " + t + "\n";
  if (!linked.empty()) {
    out += "linked:\n";
    for (const auto& p : linked) out += "  " + p.string() + "\n";
  }
  print_out(out);
  return base::ok_status();
}

base::Status show(const Ctx& c) {
  // The first word that is no option.
  static const auto& kJson = *new std::vector<base::DeclaredOption>{{0, {"--json"}}};
  static const base::OptionGrammar kGrammar{kJson, false, false, base::UnknownOption::skip};
  std::optional<std::string> topic;
  if (auto read = base::parse_options(c.rest, kGrammar); !read.positionals.empty()) topic = read.positionals.front();
  auto text = core::skill_doc_text(topic);
  if (!text)
    return base::Error(core::i18n_translate_fmt("unknown skill topic `{topic}` (available: {topics})",
                                                {{"topic", *topic}, {"topics", join(core::skill_topic_names(), ", ")}}));
  std::string out(*text);
  if (out.empty() || out.back() != '\n') out += '\n';
  print_out(out);
  return base::ok_status();
}

base::Status sync(const Ctx& c) {
  MIRVANE_TRY_STATUS(core::skills_write_builtin(c.source));
  if (c.json) {
    codec::Value v = codec::Value::object();
    MIRVANE_TRY(dir, path_value(c.source));
    v.set("dir", std::move(dir));
    v.set("synced", codec::Value(true));
    return print_json(v);
  }
  print_out("Synced built-in skills to " + c.source.string() + "\n");
  return base::ok_status();
}

base::Status link(const Ctx& c) {
  MIRVANE_TRY(target, core::skills_target_option(c.rest));
  (void)core::set_skills_link_disabled(false);
  MIRVANE_TRY(copies, core::skills_link_agents(c.source, c.home, target, c.homes));
  if (c.json) {
    codec::Value v = codec::Value::object();
    MIRVANE_TRY(source, path_value(c.source));
    v.set("source", std::move(source));
    MIRVANE_TRY(paths, core::path_list_value(copies));
    v.set("linked", std::move(paths));
    return print_json(v);
  }
  std::string out;
  for (const auto& p : copies) out += "Linked " + p.string() + " -> " + c.source.string() + "\n";
  print_out(out);
  return base::ok_status();
}

base::Status unlink(const Ctx& c) {
  MIRVANE_TRY(target, core::skills_target_option(c.rest));
  if (target == core::SkillTarget::Auto || target == core::SkillTarget::All)
    MIRVANE_TRY_STATUS(core::set_skills_link_disabled(true));
  MIRVANE_TRY(removed, core::skills_unlink_agents(target, c.home, c.homes));
  if (c.json) {
    codec::Value v = codec::Value::object();
    MIRVANE_TRY(source, path_value(c.source));
    v.set("source", std::move(source));
    MIRVANE_TRY(paths, core::path_list_value(removed));
    v.set("removed", std::move(paths));
    v.set("auto_disabled", codec::Value(core::skills_link_auto_disabled()));
    return print_json(v);
  }
  std::string out;
  for (const auto& p : removed) out += "Unlinked " + p.string() + "\n";
  if (removed.empty()) out = "No Mirvane skill links found.\n";
  print_out(out);
  return base::ok_status();
}

base::Status run(const std::string& sub, const Ctx& c) {
  if (sub == "help" || base::is_help_option(sub)) {
    print_out(usage_text() + "\n");
    return base::ok_status();
  }
  if (sub == "list" || sub == "ls") return list(c);
  if (sub == "show") return show(c);
  if (sub == "sync") return sync(c);
  if (sub == "link") return link(c);
  if (sub == "unlink") return unlink(c);
  return base::Error(core::i18n_translate_fmt("unknown skills subcommand `{name}`", {{"name", sub}}) + "\n\n" +
                     usage_text());
}

}  // namespace

int run_skills_command(const std::vector<std::string>& args) {
  const std::string sub = args.size() > 1 ? args[1] : "list";
  Ctx c;
  if (args.size() > 2) c.rest.assign(args.begin() + 2, args.end());
  c.json = flag_given(c.rest, 0, "--json");
  c.source = core::builtin_skill_dir();
  c.home = core::user_home_dir();
  c.homes = core::agent_config_homes();
  return exit_status(run(sub, c));
}

std::string skills_usage_text() {
  return usage_text();
}

}  // namespace mirvane::cli
