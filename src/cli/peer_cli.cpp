#include "cli/peer_cli.h"

#include "base/codec/codec.h"
#include "base/ascii.h"
#include "base/utf8.h"
#include "base/visible_text.h"
#include "cli/cli_options.h"
#include "cli/cli_output.h"
#include "device_cli/bot_ops.h"
#include "device_cli/group_ops.h"
#include "device_cli/peer_ops.h"
#include "device_cli/thread_id_text.h"
#include "core/model/i18n/i18n.h"
#include "platform/process.h"

#include <algorithm>
#include <array>
#include <map>
#include <string_view>

namespace mirvane::cli {

namespace {

namespace codec = base::codec;
using core::i18n_translate_fmt;
using core::i18n_translate_owned;

// One value option: its spellings and the name it reports.
struct Option {
  std::vector<std::string_view> names;
  std::string_view canonical;
};

// What a command line parsed to: option values by canonical name, the
// flags seen, positionals in order; or the help request.
struct Parsed {
  std::map<std::string, std::string, std::less<>> values;
  std::vector<std::string> bots;  // every --bots value, split
  std::vector<std::string> positionals;
  std::optional<std::uint64_t> thread;
  std::optional<bool> wait;
  bool help = false;

  std::optional<std::string> get(std::string_view name) const {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
};

base::Error unknown_option(std::string_view word) {
  return base::Error(i18n_translate_fmt("unknown option {word}", {{"word", word}}) + "\n\n" +
                     peer_usage_text());
}

std::optional<std::uint64_t> env_thread() {
  auto v = platform::get_env("MIRVANE_THREAD");
  if (!v || !base::is_valid_utf8(*v)) return std::nullopt;
  return core::thread_id_from_text(*v);
}

base::Result<std::uint64_t> thread_option(std::string_view value) {
  if (auto id = core::thread_id_from_text(value)) return *id;
  return base::Error(i18n_translate_fmt("invalid --thread: {value}", {{"value", value}}));
}

// Splits a --bots value at "," and "，", trimming pieces, dropping empties.
void split_bots(std::string_view value, std::vector<std::string>& out) {
  static constexpr std::string_view kWide = "\uff0c";
  size_t start = 0;
  for (size_t i = 0; i <= value.size();) {
    size_t len = 0;
    if (i == value.size()) len = 1;
    else if (value[i] == ',') len = 1;
    else if (value.substr(i).starts_with(kWide)) len = kWide.size();
    if (len == 0) {
      ++i;
      continue;
    }
    std::string piece(base::trim_unicode_space(value.substr(start, i - start)));
    if (!piece.empty()) out.push_back(std::move(piece));
    i += len;
    start = i;
  }
}

struct Grammar {
  std::vector<Option> options;
  bool thread = false;     // --thread, --thread=
  bool from_joined = false;  // --from=
  bool wait = false;       // --wait, --no-wait
  bool double_dash = false;  // "--" ends the options
};

// Below zero the words every grammar may have; from zero the grammar's
// options by their place.
enum Common { kThread = -1, kWait = -2, kNoWait = -3, kHelp = -4 };

base::Result<Parsed> parse(const std::vector<std::string>& words, size_t from, const Grammar& g) {
  Parsed p;
  if (g.thread) p.thread = env_thread();
  std::vector<base::DeclaredOption> declared = {{kHelp, {"-h", "--help"}, false, false, {}, true}};
  for (size_t i = 0; i < g.options.size(); ++i) {
    const Option& o = g.options[i];
    declared.push_back({static_cast<int>(i), o.names, true, g.from_joined && o.canonical == "--from", o.canonical});
  }
  if (g.thread) declared.push_back({kThread, {"--thread"}, true, true});
  if (g.wait) {
    declared.push_back({kWait, {"--wait"}});
    declared.push_back({kNoWait, {"--no-wait"}});
  }
  const base::OptionGrammar grammar{declared, g.double_dash};
  base::OptionReader reader(words, grammar, from);
  while (auto item = reader.next()) {
    if (item->kind == base::OptionItem::Kind::positional) {
      p.positionals.push_back(std::move(item->word));
    } else if (item->kind == base::OptionItem::Kind::unknown_option) {
      return unknown_option(item->word);
    } else if (item->kind == base::OptionItem::Kind::missing_value) {
      return base::Error(option_error_text(*item, {}));
    } else if (item->id == kHelp) {
      p.help = true;
      return p;
    } else if (item->id == kThread) {
      MIRVANE_TRY(id, thread_option(*item->value));
      p.thread = id;
    } else if (item->id == kWait || item->id == kNoWait) {
      p.wait = item->id == kWait;
    } else if (item->name == "--bots") {
      split_bots(*item->value, p.bots);
    } else {
      p.values[item->name] = std::move(*item->value);
    }
  }
  return p;
}

std::string joined(const std::vector<std::string>& words, size_t from) {
  std::string out;
  for (size_t i = from; i < words.size(); ++i) {
    if (i > from) out += ' ';
    out += words[i];
  }
  return out;
}

const auto& kDevice = *new Option{{"-d", "--device"}, "--device"};

// ---------------------------------------------------------------- peers, ask

base::Result<std::string> run_ask(const std::vector<std::string>& words, bool ask) {
  Grammar g;
  g.options = {kDevice, {{"-p", "--project"}, "--project"}, {{"--from"}, "--from"},
               {{"--context"}, "--context"}};
  g.thread = g.from_joined = g.wait = g.double_dash = true;
  std::optional<std::string> from;
  if (auto env = platform::get_env("KESTUN_FROM_AGENT");
      env && base::is_valid_utf8(*env) && !base::trim_unicode_space(*env).empty())
    from = env;
  MIRVANE_TRY(p, parse(words, 1, g));
  if (p.help) return peer_usage_text();
  const auto device = p.get("--device");
  if (!ask) return core::bot_ops_list(device);
  if (p.positionals.size() < 2)
    return base::Error("usage: mirvane ask <target> [--from <name>] [--thread <id>] <message>");
  if (auto f = p.get("--from")) from = f;
  core::AskRequest request;
  request.target = p.positionals[0];
  request.message = joined(p.positionals, 1);
  request.context = p.get("--context");
  request.project = p.get("--project");
  request.wait = p.wait.value_or(true);
  request.thread = p.thread;
  request.from = std::move(from);
  return core::peer_ops_ask_cli(device, request);
}

// ---------------------------------------------------------------- bots

// The subcommand a family's first argument names and where its options
// start: none names `list` and a first argument that is an option is read
// as one; help stops here. `unknown` words the error of any other word.
base::Result<SubcommandChoice> select_subcommand(const std::vector<std::string>& words,
                                                 std::initializer_list<std::string_view> subs,
                                                 std::string_view unknown) {
  SubcommandChoice out = choose_subcommand(words, std::span<const std::string_view>(subs.begin(), subs.size()), "list");
  if (out.unknown) return base::Error(i18n_translate_fmt(unknown, {{"word", *out.unknown}}) + "\n\n" + peer_usage_text());
  return out;
}


base::Result<std::string> run_bots(const std::vector<std::string>& words) {
  MIRVANE_TRY(selected, select_subcommand(words,
                                          {"list", "show", "say", "create", "update", "delete", "memory"},
                                          "unknown bots subcommand '{word}'"));
  if (selected.help) return peer_usage_text();
  const std::string& sub = selected.sub;
  const size_t from = selected.from;
  Grammar g;
  g.options = {kDevice,
               {{"--name"}, "--name"},
               {{"--description", "--desc"}, "--description"},
               {{"--instructions", "--prompt"}, "--instructions"},
               {{"--agent"}, "--agent"},
               {{"--model", "-m"}, "--model"},
               {{"--access"}, "--access"},
               {{"--avatar"}, "--avatar"}};
  MIRVANE_TRY(p, parse(words, from, g));
  if (p.help) return peer_usage_text();
  const auto device = p.get("--device");
  const auto& pos = p.positionals;
  if ((sub == "show" || sub == "update" || sub == "delete") && pos.empty())
    return base::Error(i18n_translate_owned("bot name or id is required"));
  if (sub == "say" && pos.empty()) return base::Error("usage: mirvane bots say <bot> <message>");
  if (sub == "say" && pos.size() < 2) return base::Error(i18n_translate_owned("message is required"));
  if (sub == "memory" && pos.empty())
    return base::Error("usage: mirvane bots memory <bot> [set <content>]");

  auto add_fields = [&](codec::Value& args) {
    for (auto [key, option] : {std::pair{"description", "--description"},
                               {"instructions", "--instructions"}, {"agent", "--agent"},
                               {"model", "--model"}, {"access", "--access"}, {"avatar", "--avatar"}})
      if (auto v = p.get(option)) args.set(key, *v);
  };
  if (sub == "list") return core::bot_ops_list(device);
  if (sub == "show") return core::bot_ops_show(device, pos[0]);
  if (sub == "say") return core::bot_ops_chat(device, pos[0], joined(pos, 1));
  if (sub == "memory") {
    if (pos.size() > 1 && pos[1] == "set")
      return core::bot_ops_memory_set(device, pos[0], joined(pos, 2));
    return core::bot_ops_memory_get(device, pos[0]);
  }
  if (sub == "create") {
    codec::Value args = codec::Value::object();
    if (auto name = p.get("--name")) args.set("name", *name);
    else if (!pos.empty()) args.set("name", pos[0]);
    add_fields(args);
    return core::bot_ops_create(device, args);
  }
  codec::Value args = core::json_object({{"bot", pos[0]}});
  if (sub == "delete") return core::bot_ops_delete(device, args);
  if (auto name = p.get("--name")) args.set("name", *name);
  add_fields(args);
  return core::bot_ops_update(device, args);
}

// ---------------------------------------------------------------- groups

base::Result<std::string> run_groups(const std::vector<std::string>& words) {
  MIRVANE_TRY(selected,
              select_subcommand(words, {"list", "show", "stop", "say", "add", "remove", "create", "update"},
                                "unknown groups subcommand '{word}'"));
  if (selected.help) return peer_usage_text();
  const std::string& sub = selected.sub;
  const size_t from = selected.from;
  Grammar g;
  g.options = {kDevice,
               {{"--group", "-g"}, "--group"},
               {{"--name"}, "--name"},
               {{"--description", "--desc"}, "--description"},
               {{"--rules"}, "--rules"},
               {{"--lead"}, "--lead"},
               {{"--folder", "--project", "-p"}, "--folder"},
               {{"--bots"}, "--bots"}};
  g.thread = true;
  MIRVANE_TRY(p, parse(words, from, g));
  if (p.help) return peer_usage_text();
  const auto device = p.get("--device");
  const auto& pos = p.positionals;
  const auto group_opt = p.get("--group");
  auto group_or = [&](size_t index) -> std::optional<std::string> {
    if (group_opt) return group_opt;
    if (pos.size() > index) return pos[index];
    return std::nullopt;
  };
  auto add_fields = [&](codec::Value& args) {
    for (auto [key, option] : {std::pair{"description", "--description"}, {"rules", "--rules"},
                               {"lead", "--lead"}, {"folder", "--folder"}})
      if (auto v = p.get(option)) args.set(key, *v);
  };
  if (sub == "list") return core::group_ops_list(device);
  if (sub == "show") return core::group_ops_show(device, group_or(0), p.thread);
  if (sub == "stop") return core::group_ops_stop(device, group_or(0), p.thread);
  if (sub == "say") {
    if (!group_opt && pos.empty()) return base::Error("usage: mirvane groups say <group> <message>");
    std::string message = joined(pos, group_opt ? 0 : 1);
    if (base::trim_unicode_space(message).empty())
      return base::Error(i18n_translate_owned("message is required"));
    return core::group_ops_say(device, group_or(0), p.thread, message);
  }
  if (sub == "add" || sub == "remove") {
    if (pos.empty()) return base::Error(i18n_translate_owned("bot name or id is required"));
    codec::Value args = core::json_object({{"bot", pos[0]}});
    if (auto group = group_or(1)) args.set("group", *group);
    return core::group_ops_set_member(device, args, p.thread, sub == "add");
  }
  if (sub == "create") {
    codec::Value bots = codec::Value::array();
    for (const auto& b : p.bots) bots.push_back(b);
    codec::Value args = core::json_object({{"bots", std::move(bots)}});
    if (auto name = p.get("--name")) args.set("name", *name);
    else if (!pos.empty()) args.set("name", pos[0]);
    add_fields(args);
    return core::group_ops_create(device, args);
  }
  codec::Value args = codec::Value::object();
  if (auto group = group_or(0)) args.set("group", *group);
  if (auto name = p.get("--name")) args.set("name", *name);
  add_fields(args);
  return core::group_ops_update(device, args, p.thread);
}

}  // namespace

const std::string& peer_usage_text() {
  static const auto& text = *new std::string("usage:\n"
      "  mirvane peers [--device <name>]\n"
      "  mirvane ask <target> [--from <name>] [--thread <id>] [--context <text>] [--no-wait] "
      "<message>\n"
      "  mirvane bots [list] [--device <name>]\n"
      "  mirvane bots create --name <name> [--description <text>] [--instructions <text>] "
      "[--agent <id>] [--model <id>] [--access full|edit|ask|read_only] [--avatar <emoji>]\n"
      "  mirvane bots update <bot_name_or_id> [--name <name>] [--description <text>] "
      "[--instructions <text>] [--agent <id>] [--model <id>] [--access <mode>] [--avatar "
      "<emoji>]\n"
      "  mirvane bots delete <bot_name_or_id>\n"
      "  mirvane groups [list] [--device <name>]\n"
      "  mirvane groups create --name <name> --bots <b1,b2,...> [--description <text>] "
      "[--rules <text>] [--lead <bot>] [--folder <path>]\n"
      "  mirvane groups add <bot_name_or_id> [--group <group_name_or_id>] [--thread <id>]\n"
      "  mirvane groups remove <bot_name_or_id> [--group <group_name_or_id>] [--thread <id>]\n"
      "  mirvane groups update [--group <group_name_or_id>] [--thread <id>] [--name <name>] "
      "[--description <text>] [--rules <text>] [--lead <bot>] [--folder <path>]");
  return text;
}

base::Result<std::string> run_peer_cli(const std::vector<std::string>& words) {
  if (words.empty()) return base::Error(peer_usage_text());
  const std::string& w = words.front();
  if (w == "peers") return run_ask(words, false);
  if (w == "ask") return run_ask(words, true);
  if (w == "bot" || w == "bots") return run_bots(words);
  if (w == "group" || w == "groups") return run_groups(words);
  return base::Error(i18n_translate_fmt("unknown command {word}", {{"word", w}}) + "\n\n" +
                     peer_usage_text());
}

int peer_cli_main(const std::vector<std::string>& words) {
  auto r = run_peer_cli(words);
  if (!r.ok()) return exit_status(std::move(r).error());
  if (r->empty()) return 0;
  // Bots, groups and peers answer with what agents and IM users wrote: a
  // JSON document stays one, any other reply is shown as text.
  if (codec::parse_value(*r).ok())
    print_out(base::visible_json(*r) + "\n");
  else
    print_visible(*r + "\n");
  return 0;
}

}  // namespace mirvane::cli
