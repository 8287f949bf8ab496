#include "core/links/agents/agent_launch_settings.h"

#include "base/codec/codec.h"
#include "base/files.h"
#include "base/utf8.h"
#include "core/links/agents/agent_copies.h"
#include "core/links/agents/catalog_helpers.h"
#include "core/links/agents/json_text_edit.h"
#include "core/model/i18n/i18n.h"
#include "platform/home_dir.h"
#include "platform/process.h"
#include "zorbel/agents/shell_env.h"
#include "zorbel/home.h"

#include <algorithm>
#include <map>

namespace mirvane::core {

namespace fs = std::filesystem;

namespace {

fs::path config_file() { return zorbel::zorbel_home_dir() / "config.json"; }

base::Error user_error(std::string_view key) { return base::Error(i18n_translate_owned(key)); }

}  // namespace

std::mutex& agent_config_lock() {
  static std::mutex mu;
  return mu;
}

base::Result<zorbel::Config> load_agent_config() {
  auto config = zorbel::zorbel_load_config();
  if (!config.ok()) {
    return std::move(config).error().context("the agent configuration " + config_file().string() +
                                             " cannot be read; it was left as it is");
  }
  return config;
}

base::Status save_custom_agents(const std::vector<zorbel::CustomAgent>& agents) {
  const fs::path file = config_file();
  std::string text;
  std::error_code ec;
  if (fs::exists(file, ec)) {
    auto read = base::read_file(file);
    if (!read.ok()) return std::move(read).error().context("read " + file.string());
    text = std::move(read).value();
  }
  auto doc = JsonTextDoc::parse(text);
  if (!doc.ok() || !doc->root().is_object() || has_repeated_keys(doc->root())) {
    return base::Error("the agent configuration " + file.string() +
                       " is not a JSON object; it was left as it is");
  }
  auto value = base::codec::to_value(agents);
  if (!value.ok()) return std::move(value).error();
  doc->set_member("", "custom_agents", *value);
  if (auto made = base::create_private_dir(file.parent_path()); !made.ok()) return made;
  return base::write_file_atomic(file, doc->text(), 0600);
}

void custom_agent_upsert(zorbel::Config& config, zorbel::CustomAgent agent) {
  auto& list = config.custom_agents;
  auto first = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.id == agent.id; });
  if (first == list.end()) {
    list.insert(list.begin(), std::move(agent));
    return;
  }
  // A hand-edited file may hold the id twice; the catalogue takes the last
  // entry, so a change kept only in the first would never show. The later
  // duplicates go.
  const std::string id = agent.id;
  *first = std::move(agent);
  list.erase(std::remove_if(std::next(first), list.end(), [&](const auto& e) { return e.id == id; }), list.end());
}

std::optional<std::string> normalize_agent_program(const std::optional<std::string>& command) {
  if (!command) return std::nullopt;
  std::string program(base::trim_unicode_space(*command));
  if (program.empty()) return std::nullopt;
  if (program.starts_with("~/")) {
    auto home = platform::home_dir();
    return home.ok() ? (*home / program.substr(2)).string() : program.substr(2);
  }
  return program;
}

// The program is started as it is named, never through a shell, so any
// path is good: what is refused is what only a command line holds (a
// separator, a pipe, a redirection, a substitution, a line break), which
// says the user typed one.
base::Status check_agent_program(std::string_view program) {
  constexpr std::string_view kShellSpecial = ";|&$`<>\n\r\t";
  if (program.find_first_of(kShellSpecial) != std::string_view::npos ||
      program.find('\0') != std::string_view::npos) {
    return base::Error(i18n_translate_fmt(
        "the program must be one executable name or path, not a shell command: {program}",
        {{"program", program}}));
  }
  return {};
}

base::Status agent_launch_update(zorbel::Config& config, std::string_view id,
                                 const std::optional<std::string>& source, const std::string& name,
                                 const std::optional<std::string>& command,
                                 const std::vector<std::pair<std::string, std::string>>& env) {
  if (base::trim_unicode_space(id).empty()) return user_error("an agent id is required");
  if (command) {
    if (auto checked = check_agent_program(*command); !checked.ok()) return checked;
  }
  const std::string target(source ? std::string_view(*source) : id);
  const auto definition = agent_def_lookup(target);
  const auto entry = zorbel::agent_catalog_find(config, target);
  if (!entry) return base::Error("unknown agent " + target);
  std::map<std::string, std::string> vars;
  if (auto root = agent_def_lookup(agent_base_name(target))) {
    for (const auto& [k, v] : root->env) vars[k] = v;
  }
  std::optional<std::string> icon;
  for (const auto& c : config.custom_agents) {
    if (c.id == id) icon = c.icon;
  }
  if (!source && definition && !command && env.empty() && name == definition->name && !icon) {
    std::erase_if(config.custom_agents, [&](const zorbel::CustomAgent& c) { return c.id == id; });
    return {};
  }
  if (!agent_catalog_keeps_entry(target)) {
    return user_error("this agent's executable and environment cannot be changed");
  }
  const std::vector<std::string>& candidates = definition ? definition->commands : entry->commands;
  if (candidates.empty()) return base::Error(target + " has no command");
  std::string program;
  if (command) {
    program = *command;
  } else {
    auto found = std::find_if(candidates.begin(), candidates.end(),
                              [](const std::string& c) { return zorbel::find_executable(c).has_value(); });
    program = found != candidates.end() ? *found : candidates.front();
  }
  zorbel::CustomAgent agent;
  agent.id = std::string(id);
  agent.name = name;
  agent.command = std::move(program);
  agent.args = entry->args;
  agent.protocol = zorbel::protocol_config_text(entry->protocol);
  for (const auto& [k, v] : env) vars[k] = v;
  agent.env = std::move(vars);
  agent.icon = icon;
  custom_agent_upsert(config, std::move(agent));
  return {};
}

}  // namespace mirvane::core
