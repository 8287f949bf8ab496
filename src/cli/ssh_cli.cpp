#include "cli/ssh_cli.h"

#include "base/ascii.h"
#include "cli/cli_options.h"
#include "cli/cli_output.h"
#include "device_cli/service_call.h"
#include "device_cli/ssh_ops.h"
#include "core/links/remote/device_list.h"
#include "core/model/i18n/i18n.h"

#include <iostream>
#include <optional>
#include <string>

namespace mirvane::cli {

namespace codec = base::codec;

namespace {

constexpr std::string_view kUsage =
    "usage:\n"
    "  mirvane ssh list [--json]\n"
    "  mirvane ssh add --name <name> --host <host> [--user <user>] [--port <port>] [--identity <key>] "
    "[--password <pw>] [--json]\n"
    "  mirvane ssh test --host <host> [--user <user>] [--port <port>] [--identity <key>] [--password <pw>] "
    "[--json]\n"
    "  mirvane ssh remove <id> [--json]\n"
    "  mirvane ssh share <id> [--json]\n"
    "  mirvane device state [--json]\n"
    "  mirvane device list [--json]\n"
    "  mirvane device rename <id> <name> [--json]\n"
    "  mirvane device revoke <id> [--json]\n"
    "  mirvane device unpair <public_key> [--json]\n"
    "  mirvane device measure [--json]\n"
    "  mirvane device sharing on|off|strict [--json]";

struct SshOptions {
  bool json = false;
  std::optional<std::string> id, name, host, user, identity, password;
  std::optional<uint16_t> port;
  std::vector<std::string> positionals;
};

base::Error with_usage(const std::string& message) { return base::Error(message + "\n\n" + std::string(kUsage)); }

void print_usage() { print_out(std::string(kUsage) + "\n"); }

enum Id { kId, kName, kHost, kUser, kIdentity, kPassword, kPort, kJson, kHelp };

constexpr std::optional<std::string> SshOptions::*kTextFields[] = {
    &SshOptions::id, &SshOptions::name, &SshOptions::host, &SshOptions::user, &SshOptions::identity,
    &SshOptions::password,
};

const auto& kOptions = *new std::vector<base::DeclaredOption>{
    {kId, {"--id"}, true, true},
    {kName, {"--name"}, true, true},
    {kHost, {"--host"}, true, true},
    {kUser, {"--user"}, true, true},
    {kIdentity, {"--identity", "-i"}, true, true, "--identity"},
    {kPassword, {"--password"}, true, true},
    {kPort, {"--port"}, true, true},
    {kJson, {"--json"}},
    {kHelp, {"--help", "-h"}, false, false, {}, true},
};

const base::OptionGrammar kGrammar{kOptions};

// Nothing when help was asked for (and printed).
base::Result<std::optional<SshOptions>> parse(const std::vector<std::string>& args) {
  auto read = base::parse_options(args, kGrammar, 2);
  SshOptions o;
  // Each --port is checked in the order typed, before any later error.
  for (const auto& value : read.all(kPort)) {
    MIRVANE_TRY(port, base::parse_unsigned_worded(value, 65535));
    o.port = static_cast<uint16_t>(port);
  }
  if (read.stopped) {
    print_usage();
    return std::optional<SshOptions>();
  }
  if (read.error && read.error->kind == base::OptionItem::Kind::unknown_option)
    return with_usage(option_error_text(*read.error, "unknown flag `{arg}`"));
  if (read.error) return base::Error(option_error_text(*read.error, {}));
  for (int id : {kId, kName, kHost, kUser, kIdentity, kPassword}) o.*(kTextFields[id]) = read.last(id);
  o.json = read.has(kJson);
  o.positionals = std::move(read.positionals);
  return std::optional<SshOptions>(std::move(o));
}

// The server that `add`/`save` and `test` send; saving gives a blank id a
// fresh one.
base::Result<core::SshServer> server_from(const SshOptions& o) {
  core::SshServer s;
  if (o.host) s.host = *o.host;
  else if (!o.positionals.empty()) s.host = o.positionals.front();
  else return base::Error(core::i18n_translate_owned("--host is required"));
  s.name = o.name.value_or(s.host);
  s.id = o.id.value_or("");
  s.user = o.user;
  s.port = o.port;
  s.identity_file = o.identity;
  s.password = o.password;
  // "-" reads the password from standard input, where other users' `ps`
  // cannot see it: the first line, without its line end.
  if (s.password == "-") {
    std::string line;
    std::getline(std::cin, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    s.password = std::move(line);
  }
  s.auth = o.identity ? core::SshAuth::Identity : o.password ? core::SshAuth::Password : core::SshAuth::Default;
  return s;
}

// A text answer (what `ssh test` heard from the server) is printed as the
// text it is, unless --json asks for JSON.
base::Status print_answer(const base::Result<codec::Value>& answer, bool json = true) {
  if (!answer.ok()) return answer.error();
  if (!json && answer->is_string()) {
    print_visible(answer->as_string() + "\n");
    return base::ok_status();
  }
  return print_json(answer.value());
}

std::string text_member(const codec::Value& e, std::string_view key) {
  const codec::Value* v = e.is_object() ? e.find(key) : nullptr;
  return v && v->is_string() ? v->as_string() : std::string();
}

std::string servers_text(const codec::Value& state) {
  const codec::Value* list = state.find("servers");
  if (!list || !list->is_array() || list->as_array().empty())
    return core::i18n_translate_owned("No SSH servers configured.") + "\n";
  std::string out;
  for (const codec::Value& e : list->as_array()) {
    const std::string user = text_member(e, "user");
    const std::string host = text_member(e, "host");
    out += text_member(e, "id") + "  " + text_member(e, "name") + "  (" + (user.empty() ? host : user + "@" + host) +
           ")\n";
  }
  return out;
}

base::Result<std::string> first(const SshOptions& o, std::string_view missing) {
  if (o.positionals.empty()) return base::Error(core::i18n_translate_owned(missing));
  return o.positionals.front();
}

base::Status run_ssh(const std::string& sub, const SshOptions& o) {
  if (sub == "list" || sub == "ls") {
    codec::Value state = core::device_ops_state();
    if (sub == "list" && !o.json) {
      print_out(servers_text(state));
      return base::ok_status();
    }
    return print_json(state);
  }
  if (sub == "add" || sub == "save") {
    MIRVANE_TRY(server, server_from(o));
    return print_answer(core::ssh_ops_save(std::move(server)));
  }
  if (sub == "test") {
    MIRVANE_TRY(server, server_from(o));
    auto tested = core::ssh_ops_test(server);
    if (!tested.ok() || o.json || !tested->is_object() || !tested->find("system")) return print_answer(tested);
    std::string text = text_member(*tested, "system") + "\n";
    const codec::Value* key = tested->find("host_key");
    if (key && key->is_object()) {
      const codec::Value* first = key->find("first_seen");
      const std::string fingerprint = text_member(*key, "fingerprint");
      text += core::i18n_translate_fmt(first && first->is_bool() && first->as_bool()
                                           ? "Host key {fingerprint}: seen for the first time and trusted from now "
                                             "on; a changed key will be refused."
                                           : "Host key {fingerprint}, the one trusted before.",
                                       {{"fingerprint", fingerprint}}) +
              "\n";
    }
    print_visible(text);
    return base::ok_status();
  }
  if (sub == "remove" || sub == "rm" || sub == "delete") {
    MIRVANE_TRY(id, first(o, "server id is required"));
    return print_answer(core::ssh_ops_remove(id));
  }
  if (sub == "share") {
    MIRVANE_TRY(id, first(o, "server id is required"));
    return print_answer(core::ssh_ops_share(id));
  }
  return with_usage(core::i18n_translate_fmt("unknown ssh subcommand `{name}`", {{"name", sub}}));
}

base::Status run_device(const std::string& sub, const SshOptions& o) {
  if (sub == "list" || sub == "state" || sub == "measure" || sub == "invite")
    return print_answer(core::device_ops_admin(sub, codec::Value::object()));
  if (sub == "rename") {
    MIRVANE_TRY(id, first(o, "device id is required"));
    if (o.positionals.size() < 2) return base::Error(core::i18n_translate_owned("new name is required"));
    return print_answer(core::device_ops_admin(
        "rename", core::json_object({{"id", codec::Value(id)}, {"name", codec::Value(o.positionals[1])}})));
  }
  if (sub == "revoke") {
    MIRVANE_TRY(id, first(o, "device id is required"));
    return print_answer(core::device_ops_admin("revoke", core::json_object({{"id", codec::Value(id)}})));
  }
  if (sub == "sharing") {
    MIRVANE_TRY(word, first(o, "sharing is on, off or strict"));
    auto set = core::device_ops_admin("set_sharing", core::json_object({{"sharing", codec::Value(word)}}));
    if (!set.ok() || o.json) return print_answer(set);
    auto sharing = set->is_string() ? core::peer::sharing_from_word(set->as_string()) : std::nullopt;
    if (!sharing) return print_answer(set);
    print_out(core::sharing_line(*sharing) + "\n");
    return base::ok_status();
  }
  if (sub == "unpair") {
    MIRVANE_TRY(key, first(o, "public key is required"));
    auto unpaired = core::device_ops_admin("unpair", core::json_object({{"key", codec::Value(key)}}));
    if (!unpaired.ok() || o.json || !unpaired->is_object()) return print_answer(unpaired);
    const codec::Value* told = unpaired->find("told");
    const std::string name = text_member(*unpaired, "name");
    print_visible(core::i18n_translate_fmt(told && told->is_bool() && told->as_bool()
                                               ? "Unpaired {name}; it forgot this machine too."
                                               : "Unpaired {name}; it could not be reached now and forgets this "
                                                 "machine when it next reaches it.",
                                           {{"name", name}}) +
                  "\n");
    return base::ok_status();
  }
  return with_usage(core::i18n_translate_fmt("unknown device subcommand `{name}`", {{"name", sub}}));
}

}  // namespace

int run_ssh_command(const std::vector<std::string>& args) {
  const std::string sub = args.size() > 1 ? args[1] : "list";
  if (sub == "help" || base::is_help_option(sub)) {
    print_usage();
    return 0;
  }
  auto parsed = parse(args);
  if (!parsed.ok()) return exit_status(parsed.error());
  if (!*parsed) return 0;
  const bool device = !args.empty() && args.front() == "device";
  return exit_status(device ? run_device(sub, **parsed) : run_ssh(sub, **parsed));
}

std::string ssh_usage_text() {
  return std::string(kUsage);
}

}  // namespace mirvane::cli
