#include "cli/connectors_cmd.h"

#include "base/ascii.h"
#include "base/codec/codec.h"
#include "cli/cli_options.h"
#include "cli/cli_output.h"
#include "cli/cli_values.h"
#include "device_cli/connector_ops.h"
#include "core/model/i18n/i18n.h"

#include <algorithm>
#include <iterator>
#include <type_traits>

namespace mirvane::cli {

namespace codec = base::codec;

namespace {

constexpr std::string_view kUsage =
    "usage:\n"
    "  mirvane connectors [list] [--json] [--device <name>]\n"
    "  mirvane connectors connect <connector> [--connection <id>] [--json] [--device <name>]\n"
    "  mirvane connectors wait <session_id> [--connector <name>] [--timeout <secs>] [--json] [--device <name>]\n"
    "  mirvane connectors access <connection_id> [--json] [--device <name>]\n"
    "  mirvane connectors search [--connector <name>] [--query <text>] [--limit <n>] [--offset <n>] [--json] "
    "[--device <name>]\n"
    "  mirvane connectors describe <tool_name> [--connection <id>] [--json] [--device <name>]\n"
    "  mirvane connectors call <tool_name> [--input '<json>'] [--connection <id>] [--write] [--json] [--device "
    "<name>]";

base::Error with_usage(const std::string& message) { return base::Error(message + "\n\n" + std::string(kUsage)); }

struct ConnectorOptions {
  core::OptText device, query, connector, connection, input;
  core::OptCount limit, offset, timeout;
  bool json = false, write = false;
  std::vector<std::string> positionals;
};

enum Id { kQuery, kConnector, kConnection, kInput, kDevice, kLimit, kOffset, kTimeout, kHelp, kJson, kWrite };

// By id: the field of a text option or a count, and the error of a missing value.
struct Field {
  core::OptText ConnectorOptions::*text = nullptr;
  core::OptCount ConnectorOptions::*count = nullptr;
  std::string_view missing;
};
static_assert(std::is_trivially_destructible_v<Field>);  // held in statics: no destructor runs at exit

const Field kFields[] = {
    {&ConnectorOptions::query, nullptr, "--query expects a value"},
    {&ConnectorOptions::connector, nullptr, "--connector expects a value"},
    {&ConnectorOptions::connection, nullptr, "--connection expects a value"},
    {&ConnectorOptions::input, nullptr, "--input expects JSON"},
    {&ConnectorOptions::device, nullptr, "--device expects a value"},
    {nullptr, &ConnectorOptions::limit, "--limit expects a number"},
    {nullptr, &ConnectorOptions::offset, "--offset expects a number"},
    {nullptr, &ConnectorOptions::timeout, "--timeout expects seconds"},
};

const auto& kOptions = *new std::vector<base::DeclaredOption>{
    {kQuery, {"--query"}, true, true},
    {kConnector, {"--connector"}, true, true},
    {kConnection, {"--connection", "--connection-id"}, true, true},
    {kInput, {"--input", "--arguments"}, true, true},
    {kDevice, {"--device"}, true, true},
    {kLimit, {"--limit"}, true, true},
    {kOffset, {"--offset"}, true, true},
    {kTimeout, {"--timeout"}, true, true},
    {kHelp, {"-h", "--help"}, false, false, {}, true},
    {kJson, {"--json"}},
    {kWrite, {"--write"}},
};

const base::OptionGrammar kGrammar{kOptions};

void print_usage() { print_out(std::string(kUsage) + "\n"); }

// Nothing when help was printed.
base::Result<std::optional<ConnectorOptions>> parse(const std::vector<std::string>& args, size_t from) {
  auto read = base::parse_options(args, kGrammar, from);
  ConnectorOptions o;
  // The options read before any error, in the order typed: a count that is
  // no number fails first.
  for (auto& item : read.options) {
    if (item.id == kHelp) {
      print_usage();
      return std::optional<ConnectorOptions>();
    }
    if (item.id == kJson || item.id == kWrite) continue;
    const Field& f = kFields[item.id];
    if (f.text) {
      o.*(f.text) = std::move(item.value);
      continue;
    }
    auto n = base::parse_u64_decimal(*item.value);
    if (!n)
      return base::Error(
          core::i18n_translate_fmt("invalid {option} '{value}'", {{"option", item.word}, {"value", *item.value}}));
    o.*(f.count) = *n;
  }
  if (read.error && read.error->kind == base::OptionItem::Kind::unknown_option)
    return with_usage(option_error_text(*read.error, "unknown flag '{arg}'"));
  if (read.error) return base::Error(option_error_text(*read.error, {}, kFields[read.error->id].missing));
  o.json = read.has(kJson);
  o.write = read.has(kWrite);
  o.positionals = std::move(read.positionals);
  return std::optional<ConnectorOptions>(std::move(o));
}

base::Result<std::string> required(const core::OptText& value, const ConnectorOptions& o, std::string_view message) {
  if (value) return *value;
  if (!o.positionals.empty()) return o.positionals.front();
  return with_usage(core::i18n_translate_owned(message));
}

std::string text_at(const codec::Value& item, std::string_view key, std::string fallback = {}) {
  const codec::Value* v = item.is_object() ? item.find(key) : nullptr;
  return v && v->is_string() ? v->as_string() : fallback;
}

const codec::Array& array_at(const codec::Value& v, std::string_view key) {
  static const auto& kEmpty = *new codec::Array;
  const codec::Value* a = v.is_object() ? v.find(key) : nullptr;
  return a && a->is_array() ? a->as_array() : kEmpty;
}

base::Status print_answer(const base::Result<codec::Value>& answer) {
  if (!answer.ok()) return answer.error();
  return print_json(answer.value());
}

base::Status run(const std::vector<std::string>& args) {
  static constexpr std::string_view kSubcommands[] = {"list",   "connect",  "wait", "access",
                                                      "search", "describe", "call"};
  const SubcommandChoice choice = choose_subcommand(args, kSubcommands, "list");
  if (choice.help) {
    print_usage();
    return base::ok_status();
  }
  if (choice.unknown)
    return with_usage(core::i18n_translate_fmt("unknown connectors subcommand '{name}'", {{"name", *choice.unknown}}));
  const std::string& sub = choice.sub;
  MIRVANE_TRY(parsed, parse(args, choice.from));
  if (!parsed) return base::ok_status();
  const ConnectorOptions& o = *parsed;
  if (sub == "list") {
    auto answer = core::connector_ops_list(o.device);
    if (!answer.ok() || o.json) return print_answer(answer);
    print_out(connectors_overview_text(answer.value()));
    return base::ok_status();
  }
  if (sub == "connect") {
    MIRVANE_TRY(connector, required(o.connector, o, "connector name is required"));
    return print_answer(core::connector_ops_connect(o.device, connector, o.connection));
  }
  if (sub == "wait") {
    MIRVANE_TRY(session, required(std::nullopt, o, "session_id is required"));
    return print_answer(core::connector_ops_wait(o.device, session, o.connector, o.timeout));
  }
  if (sub == "access") {
    MIRVANE_TRY(connection, required(o.connection, o, "connection_id is required"));
    return print_answer(core::connector_ops_access(o.device, connection));
  }
  if (sub == "search") {
    core::OptText query = o.query;
    if (!query && !o.positionals.empty()) query = o.positionals.front();
    return print_answer(core::connector_ops_search_tools(o.device, query, o.connector, o.limit, o.offset));
  }
  MIRVANE_TRY(name, required(std::nullopt, o, "tool_name is required"));
  if (sub == "describe") return print_answer(core::connector_ops_describe_tool(o.device, name, o.connection));
  codec::Value arguments = codec::Value::object();
  if (o.input) {
    auto v = codec::parse_value(*o.input);
    if (!v.ok())
      return base::Error(core::i18n_translate_fmt("invalid --input JSON: {error}", {{"error", v.error().full()}}));
    arguments = std::move(v).value();
  }
  return print_answer(core::connector_ops_call(o.device, name, std::move(arguments), o.connection, o.write));
}

}  // namespace

std::string connectors_overview_text(const codec::Value& answer) {
  const auto& connections = array_at(answer, "connections");
  std::string out = "Connected accounts (" + std::to_string(connections.size()) + "):\n";
  for (const auto& c : connections)
    out += "  " + text_at(c, "id") + "  " + text_at(c, "connector") + "  [" + text_at(c, "status") + "]  " +
           text_at(c, "account", "-") + "\n";
  const auto& available = array_at(answer, "available_connectors");
  out += "\nAvailable connectors (" + std::to_string(available.size()) + "):\n";
  for (const auto& a : available) {
    const codec::Value* connected = a.is_object() ? a.find("connected") : nullptr;
    const bool on = connected && connected->is_bool() && connected->as_bool();
    out += "  " + text_at(a, "name") + "  (" + text_at(a, "title") + ")  [" + (on ? "connected" : "available") +
           "]  " + text_at(a, "description") + "\n";
  }
  return out;
}

int run_connectors_command(const std::vector<std::string>& args) { return exit_status(run(args)); }

std::string connectors_usage_text() {
  return std::string(kUsage);
}

}  // namespace mirvane::cli
