#include "cli/computer_cmd.h"

#include "base/ascii.h"
#include "base/codec/codec.h"
#include "base/codec/members.h"
#include "base/utf8.h"
#include "cli/cli_options.h"
#include "cli/cli_output.h"
#include "cli/cli_values.h"
#include "device_cli/computer_ops.h"
#include "device_cli/service_call.h"
#include "core/model/i18n/i18n.h"
#include "platform/process.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <variant>

namespace mirvane::cli {

namespace codec = base::codec;

namespace {

constexpr std::string_view kUsage[] = {
    "mirvane computer permissions [--request] [--device <name>] [--json]",
    "mirvane computer enable | disable [--device <name>] [--json]",
    "mirvane computer allow-app <bundle_id> | revoke-app <bundle_id> [--device <name>] [--json]",
    "mirvane computer apps [--device <name>] [--json]",
    "mirvane computer state --app <app> [--window <id>] [--no-screenshot] [--device <name>] [--json]",
    "mirvane computer open --app <app> [--no-screenshot] [--device <name>] [--json]",
    "mirvane computer click --app <app> (--element <n> | --x <px> --y <px>) [--double] [--right] [--state <id>] "
    "[--no-foreground] [--no-screenshot] [--device <name>] [--json]",
    "mirvane computer type --app <app> --text <text> [--element <n>] [--clear] [--submit] [--state <id>] "
    "[--no-foreground] [--no-screenshot] [--device <name>] [--json]",
    "mirvane computer key --app <app> --key <combo> [--state <id>] [--no-foreground] [--no-screenshot] "
    "[--device <name>] [--json]",
    "mirvane computer scroll --app <app> [--direction up|down|left|right] [--amount <n>] [--x <px> --y <px>] "
    "[--state <id>] [--no-foreground] [--no-screenshot] [--device <name>] [--json]",
    "mirvane computer drag --app <app> --from-x <x1> --from-y <y1> --to-x <x2> --to-y <y2> [--state <id>] "
    "[--no-screenshot] [--device <name>] [--json]",
    "mirvane computer set-value --app <app> --element <n> --value <val> [--state <id>] [--no-screenshot] "
    "[--device <name>] [--json]",
    "mirvane computer action --app <app> --element <n> --action <ax_action> [--state <id>] [--no-screenshot] "
    "[--device <name>] [--json]",
    "mirvane computer steps --app <app> --steps '<json-array>' [--state <id>] [--no-foreground] "
    "[--no-screenshot] [--device <name>] [--json]",
    "mirvane computer stop | reset [--session <id>] [--device <name>] [--json]",
};

void print_usage() {
  std::string text = "usage:\n";
  for (auto line : kUsage) text += "  " + std::string(line) + "\n";
  print_out(text);
}

struct Options {
  std::optional<std::string> device, session, app;
  std::optional<codec::Value> window;
  std::optional<uint64_t> element;
  std::optional<double> x, y, dx, dy, from_x, from_y, to_x, to_y, amount;
  std::optional<std::string> text, keys, value, action, state_id, direction;
  std::optional<codec::Value> steps;
  std::optional<bool> foreground, screenshot;
  bool clear = false, submit = false, double_click = false, right = false, request = false, json = false;
  std::vector<std::string> positionals;
};

using Text = std::optional<std::string> Options::*;
using Number = std::optional<double> Options::*;
using Flag = bool Options::*;
struct Element {};
struct Window {};
struct Json {};
struct Tri {
  std::optional<bool> Options::*field;
  bool value;
};
struct Help {};
using Kind = std::variant<Text, Number, Flag, Element, Window, Json, Tri, Help>;

struct OptionRow {
  std::string_view name;
  Kind kind;
};

const OptionRow kOptions[] = {
    {"--device", &Options::device},       {"-d", &Options::device},
    {"--session", &Options::session},     {"--app", &Options::app},
    {"--window", Window{}},               {"--element", Element{}},
    {"--ref", Element{}},                 {"--target", Element{}},
    {"--x", &Options::x},                 {"--y", &Options::y},
    {"--dx", &Options::dx},               {"--dy", &Options::dy},
    {"--from-x", &Options::from_x},       {"--from-y", &Options::from_y},
    {"--to-x", &Options::to_x},           {"--to-y", &Options::to_y},
    {"--amount", &Options::amount},       {"--text", &Options::text},
    {"--key", &Options::keys},            {"--keys", &Options::keys},
    {"--value", &Options::value},         {"--action", &Options::action},
    {"--state", &Options::state_id},      {"--direction", &Options::direction},
    {"--steps", Json{}},                  {"--foreground", Tri{&Options::foreground, true}},
    {"--no-foreground", Tri{&Options::foreground, false}},
    {"--screenshot", Tri{&Options::screenshot, true}},
    {"--no-screenshot", Tri{&Options::screenshot, false}},
    {"--clear", &Options::clear},         {"--submit", &Options::submit},
    {"--double", &Options::double_click}, {"--right", &Options::right},
    {"--request", &Options::request},     {"--json", &Options::json},
    {"--help", Help{}},                   {"-h", Help{}},
};

base::Result<codec::Value> parse_json_text(const std::string& text) { return codec::parse_value(text); }

const base::OptionGrammar& grammar() {
  static const std::vector<base::DeclaredOption> declared = [] {
    std::vector<base::DeclaredOption> out;
    for (const auto& r : kOptions) {
      base::DeclaredOption opt{static_cast<int>(&r - kOptions), {r.name}};
      opt.takes_value = !std::holds_alternative<Flag>(r.kind) && !std::holds_alternative<Help>(r.kind) &&
                        !std::holds_alternative<Tri>(r.kind);
      opt.inline_value = opt.takes_value;
      opt.stops = std::holds_alternative<Help>(r.kind);
      if (r.name == "-d") opt.canonical = "--device";
      out.push_back(std::move(opt));
    }
    return out;
  }();
  static const base::OptionGrammar g{declared, true, false, base::UnknownOption::error, false,
                                            option_word_unless_number};
  return g;
}

struct Parsed {
  std::string sub;
  Options o;
  bool help = false;
};

base::Result<Parsed> parse(const std::vector<std::string>& args) {
  Parsed p;
  if (args.size() < 2) {
    p.sub = "permissions";
    return p;
  }
  p.sub = args[1];
  if (p.sub == "help" || base::is_help_option(p.sub)) {
    p.help = true;
    return p;
  }
  Options& o = p.o;
  base::OptionReader reader(args, grammar(), 2);
  while (auto item = reader.next()) {
    if (item->kind == base::OptionItem::Kind::positional) {
      o.positionals.push_back(std::move(item->word));
      continue;
    }
    if (item->is_error())
      return base::Error(option_error_text(*item, "unknown option {word}", "{name} needs a value"));
    const OptionRow* row = &kOptions[item->id];
    const std::string& word = item->word;
    if (std::holds_alternative<Help>(row->kind)) {
      p.help = true;
      return p;
    }
    if (auto* flag = std::get_if<Flag>(&row->kind)) {
      o.*(*flag) = true;
      continue;
    }
    if (auto* tri = std::get_if<Tri>(&row->kind)) {
      o.*(tri->field) = tri->value;
      continue;
    }
    const std::string& value = *item->value;
    if (auto* text = std::get_if<Text>(&row->kind)) {
      o.*(*text) = value;
    } else if (auto* number = std::get_if<Number>(&row->kind)) {
      auto n = parse_number(value);
      if (!n) return base::Error(core::i18n_translate_fmt("{name} expects a number", {{"name", word}}));
      o.*(*number) = *n;
    } else if (std::holds_alternative<Element>(row->kind)) {
      auto n = parse_element_index(value);
      if (!n) return base::Error(core::i18n_translate_owned("--element expects an integer"));
      o.element = *n;
    } else if (std::holds_alternative<Window>(row->kind)) {
      if (auto n = base::parse_u64_decimal(value)) o.window = codec::Value(*n);
      else o.window = codec::Value(value);
    } else if (std::holds_alternative<Json>(row->kind)) {
      MIRVANE_TRY(v, parse_json_text(value));
      o.steps = std::move(v);
    }
  }
  return p;
}

void set(codec::Value& obj, std::string_view key, codec::Value v) { obj.set(std::string(key), std::move(v)); }

bool has(const codec::Value& obj, std::string_view key) { return obj.find(key) != nullptr; }

void point(codec::Value& args, std::string_view name, const std::optional<double>& x, const std::optional<double>& y) {
  if (x && y) {
    codec::Value p = codec::Value::object();
    p.set("x", number_value(*x));
    p.set("y", number_value(*y));
    set(args, name, std::move(p));
  } else if (x) {
    set(args, std::string(name) + "_x", number_value(*x));
  } else if (y) {
    set(args, std::string(name) + "_y", number_value(*y));
  }
}

base::Result<codec::Value> action_args(const std::string& sub, const Options& o) {
  codec::Value a = codec::Value::object();
  size_t next = 0;
  if (o.app) {
    set(a, "app", codec::Value(*o.app));
  } else if (!o.positionals.empty()) {
    set(a, "app", codec::Value(o.positionals[0]));
    next = 1;
  }
  if (o.window) set(a, "window", *o.window);
  if (o.element) set(a, "element", codec::Value(*o.element));
  if (o.x) set(a, "x", number_value(*o.x));
  if (o.y) set(a, "y", number_value(*o.y));
  point(a, "from", o.from_x, o.from_y);
  point(a, "to", o.to_x, o.to_y);
  const std::pair<std::string_view, const std::optional<std::string>*> texts[] = {
      {"text", &o.text},         {"keys", &o.keys},         {"value", &o.value},
      {"action", &o.action},     {"state_id", &o.state_id}, {"direction", &o.direction}};
  for (const auto& [key, field] : texts)
    if (*field) set(a, key, codec::Value(**field));
  if (o.amount) set(a, "amount", number_value(*o.amount));
  if (o.dx && *o.dx != 0 && !has(a, "direction")) {
    set(a, "direction", codec::Value(*o.dx < 0 ? "left" : "right"));
    set(a, "amount", number_value(std::fabs(*o.dx)));
  }
  if (o.dy) {
    if (!has(a, "direction")) set(a, "direction", codec::Value(*o.dy < 0 ? "up" : "down"));
    if (!has(a, "amount")) set(a, "amount", number_value(std::fabs(*o.dy)));
  }
  if (o.steps) set(a, "steps", *o.steps);
  if (o.foreground) set(a, "foreground", codec::Value(*o.foreground));
  if (o.screenshot) set(a, "screenshot", codec::Value(*o.screenshot));
  if (o.clear) set(a, "clear", codec::Value(true));
  if (o.submit) set(a, "submit", codec::Value(true));
  if (o.double_click) set(a, "count", codec::Value(uint64_t{2}));
  if (o.right) set(a, "button", codec::Value("right"));
  if (next < o.positionals.size()) {
    const std::string& word = o.positionals[next];
    if (sub == "key" && !has(a, "keys")) {
      set(a, "keys", codec::Value(word));
    } else if (sub == "type" && !has(a, "text")) {
      set(a, "text", codec::Value(word));
    } else if (sub == "click" && !has(a, "element") && !has(a, "x")) {
      if (auto n = parse_element_index(word)) set(a, "element", codec::Value(*n));
    } else if (sub == "steps" && !has(a, "steps")) {
      MIRVANE_TRY(v, parse_json_text(word));
      set(a, "steps", std::move(v));
    }
  }
  return a;
}

std::optional<std::string> default_session() {
  auto thread = platform::get_env("MIRVANE_THREAD");
  if (!thread || !base::is_valid_utf8(*thread)) return std::nullopt;
  return "thread:" + *thread;
}

std::string text_member(const codec::Value& v, std::string_view key) {
  const codec::Value* m = v.is_object() ? v.find(key) : nullptr;
  return m && m->is_string() ? m->as_string() : std::string();
}

}  // namespace

base::Result<std::optional<ComputerRequest>> computer_request(const std::vector<std::string>& args) {
  MIRVANE_TRY(p, parse(args));
  if (p.help) return std::optional<ComputerRequest>();
  const Options& o = p.o;
  const std::optional<std::string> session = o.session ? o.session : default_session();
  ComputerRequest r;
  r.device = o.device;
  r.json = o.json;
  const std::string& sub = p.sub;
  if (sub == "permissions" || sub == "status") {
    r.method = "computer.permissions";
    r.params = codec::Value::object();
    r.params.set("request", codec::Value(o.request));
  } else if (sub == "enable" || sub == "disable") {
    r.method = "automation.config";
    r.params = codec::Value::object();
    r.params.set("computer_use_enabled", codec::Value(sub == "enable"));
  } else if (sub == "allow-app" || sub == "revoke-app") {
    std::optional<std::string> bundle = o.app;
    if (!bundle && !o.positionals.empty()) bundle = o.positionals.front();
    if (!bundle) return base::Error(core::i18n_translate_owned("bundle_id is required"));
    r.method = "automation.config";
    r.params = codec::Value::object();
    r.params.set(sub == "allow-app" ? "allow_app" : "revoke_app", codec::Value(*bundle));
  } else if (sub == "stop" || sub == "reset") {
    r.method = "computer." + sub;
    r.params = core::session_params(session);
  } else if (sub == "apps" || sub == "list-apps") {
    r.method = "computer.call";
    r.params = core::computer_call_params("apps", codec::Value::object(), session, false);
  } else {
    MIRVANE_TRY(a, action_args(sub, o));
    r.method = "computer.call";
    r.params = core::computer_call_params(sub, std::move(a), session, false);
  }
  return std::optional<ComputerRequest>(std::move(r));
}

std::string computer_state_text(const codec::Value& reply) {
  std::string out;
  const codec::Value* app = reply.find("app");
  out += "# " + (app ? text_member(*app, "name") : std::string()) + " (state_id: " + text_member(reply, "state_id") +
         ")\n";
  if (const codec::Value* done = codec::string_member(reply, "done")) out += "done: " + done->as_string() + "\n";
  if (const codec::Value* steps = reply.find("steps"); steps && steps->is_array()) {
    std::string joined;
    bool any = false;
    for (const auto& s : steps->as_array()) {
      if (!s.is_string()) continue;
      if (any) joined += " -> ";
      joined += s.as_string();
      any = true;
    }
    if (any) out += "steps: " + joined + "\n";
  }
  const std::string step_error = text_member(reply, "step_error");
  if (!step_error.empty()) out += "step_error: " + step_error + "\n";
  const std::string error = text_member(reply, "error");
  const std::string message = text_member(reply, "message");
  if (!error.empty()) out += "error: " + error + (message.empty() ? "" : ": " + message) + "\n";
  if (const codec::Value* path = codec::string_member(reply, "screenshot_path")) {
    const codec::Value* shot = reply.find("screenshot");
    const codec::Value* w = shot && shot->is_object() ? shot->find("width") : nullptr;
    const codec::Value* h = shot && shot->is_object() ? shot->find("height") : nullptr;
    if (w && h && w->is_u64() && h->is_u64())
      out += "screenshot: " + path->as_string() + " (" + std::to_string(w->as_u64()) + "x" +
             std::to_string(h->as_u64()) + ")\n";
    else
      out += "screenshot: " + path->as_string() + "\n";
  }
  const std::string tree = text_member(reply, "tree");
  out += "\n" + tree;
  if (tree.empty() || tree.back() != '\n') out += "\n";
  return out;
}

base::Status computer_cli_main(const std::vector<std::string>& args) {
  MIRVANE_TRY(request, computer_request(args));
  if (!request) {
    print_usage();
    return base::ok_status();
  }
  MIRVANE_TRY(reply, core::device_call(request->device, request->method, request->params));
  if (!request->json && codec::string_member(reply, "tree")) {
    print_out(computer_state_text(reply));
  } else {
    MIRVANE_TRY_STATUS(print_json(reply));
  }
  const std::string step_error = text_member(reply, "step_error");
  if (!step_error.empty()) return base::Error(step_error);
  return base::ok_status();
}

int computer_cli_entry(const std::vector<std::string>& args) { return exit_status(computer_cli_main(args)); }

std::string computer_usage_text() {
  std::string text = "usage:";
  for (auto line : kUsage) text += "\n  " + std::string(line);
  return text;
}

}  // namespace mirvane::cli
