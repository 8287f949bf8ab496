#include "cli/computer_cmd.h"

#include "base/ascii.h"
#include "base/codec/codec.h"
#include "base/codec/members.h"
#include "cli/automation_options.h"
#include "cli/command_usage.h"
#include "cli/cli_output.h"
#include "cli/cli_values.h"
#include "device_cli/computer_ops.h"
#include "core/model/i18n/i18n.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <variant>
#include <type_traits>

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

using Row = AutomationOption<Options>;
static_assert(std::is_trivially_destructible_v<Row>);  // held in statics: no destructor runs at exit

// A window by number, or by title.
base::Status read_window(Options& o, const std::string& value) {
  if (auto n = base::parse_u64_decimal(value)) o.window = codec::Value(*n);
  else o.window = codec::Value(value);
  return base::ok_status();
}

const Row kOptions[] = {
    {"--device", &Options::device, ""},   {"-d", &Options::device, "--device"},
    {"--session", &Options::session},     {"--app", &Options::app},
    {"--window", Row::Custom{read_window}},
    {"--element", Row::Element{&Options::element}},
    {"--ref", Row::Element{&Options::element}},
    {"--target", Row::Element{&Options::element}},
    {"--x", &Options::x},                 {"--y", &Options::y},
    {"--dx", &Options::dx},               {"--dy", &Options::dy},
    {"--from-x", &Options::from_x},       {"--from-y", &Options::from_y},
    {"--to-x", &Options::to_x},           {"--to-y", &Options::to_y},
    {"--amount", &Options::amount},       {"--text", &Options::text},
    {"--key", &Options::keys},            {"--keys", &Options::keys},
    {"--value", &Options::value},         {"--action", &Options::action},
    {"--state", &Options::state_id},      {"--direction", &Options::direction},
    {"--steps", Row::Json{&Options::steps}},
    {"--foreground", Row::Tri{&Options::foreground, true}},
    {"--no-foreground", Row::Tri{&Options::foreground, false}},
    {"--screenshot", Row::Tri{&Options::screenshot, true}},
    {"--no-screenshot", Row::Tri{&Options::screenshot, false}},
    {"--clear", &Options::clear},         {"--submit", &Options::submit},
    {"--double", &Options::double_click}, {"--right", &Options::right},
    {"--request", &Options::request},     {"--json", &Options::json},
    {"--help", Row::Help{}},              {"-h", Row::Help{}},
};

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
  MIRVANE_TRY(help, read_automation_options<Options>(args, 2, kOptions, p.o, p.o.positionals));
  p.help = help;
  return p;
}

void point(codec::Value& args, std::string_view name, const std::optional<double>& x, const std::optional<double>& y) {
  if (x && y) {
    codec::Value p = codec::Value::object();
    p.set("x", number_value(*x));
    p.set("y", number_value(*y));
    set_arg(args, name, std::move(p));
  } else if (x) {
    set_arg(args, std::string(name) + "_x", number_value(*x));
  } else if (y) {
    set_arg(args, std::string(name) + "_y", number_value(*y));
  }
}

base::Result<codec::Value> action_args(const std::string& sub, const Options& o) {
  codec::Value a = codec::Value::object();
  size_t next = 0;
  if (o.app) {
    set_arg(a, "app", codec::Value(*o.app));
  } else if (!o.positionals.empty()) {
    set_arg(a, "app", codec::Value(o.positionals[0]));
    next = 1;
  }
  if (o.window) set_arg(a, "window", *o.window);
  if (o.element) set_arg(a, "element", codec::Value(*o.element));
  if (o.x) set_arg(a, "x", number_value(*o.x));
  if (o.y) set_arg(a, "y", number_value(*o.y));
  point(a, "from", o.from_x, o.from_y);
  point(a, "to", o.to_x, o.to_y);
  const std::pair<std::string_view, const std::optional<std::string>*> texts[] = {
      {"text", &o.text},         {"keys", &o.keys},         {"value", &o.value},
      {"action", &o.action},     {"state_id", &o.state_id}, {"direction", &o.direction}};
  for (const auto& [key, field] : texts)
    if (*field) set_arg(a, key, codec::Value(**field));
  if (o.amount) set_arg(a, "amount", number_value(*o.amount));
  if (o.dx && *o.dx != 0 && !has_arg(a, "direction")) {
    set_arg(a, "direction", codec::Value(*o.dx < 0 ? "left" : "right"));
    set_arg(a, "amount", number_value(std::fabs(*o.dx)));
  }
  if (o.dy) {
    if (!has_arg(a, "direction")) set_arg(a, "direction", codec::Value(*o.dy < 0 ? "up" : "down"));
    if (!has_arg(a, "amount")) set_arg(a, "amount", number_value(std::fabs(*o.dy)));
  }
  if (o.steps) set_arg(a, "steps", *o.steps);
  if (o.foreground) set_arg(a, "foreground", codec::Value(*o.foreground));
  if (o.screenshot) set_arg(a, "screenshot", codec::Value(*o.screenshot));
  if (o.clear) set_arg(a, "clear", codec::Value(true));
  if (o.submit) set_arg(a, "submit", codec::Value(true));
  if (o.double_click) set_arg(a, "count", codec::Value(uint64_t{2}));
  if (o.right) set_arg(a, "button", codec::Value("right"));
  if (next < o.positionals.size()) {
    const std::string& word = o.positionals[next];
    if (sub == "key" && !has_arg(a, "keys")) {
      set_arg(a, "keys", codec::Value(word));
    } else if (sub == "type" && !has_arg(a, "text")) {
      set_arg(a, "text", codec::Value(word));
    } else if (sub == "click" && !has_arg(a, "element") && !has_arg(a, "x")) {
      if (auto n = parse_element_index(word)) set_arg(a, "element", codec::Value(*n));
    } else if (sub == "steps" && !has_arg(a, "steps")) {
      MIRVANE_TRY(v, codec::parse_value(word));
      set_arg(a, "steps", std::move(v));
    }
  }
  return a;
}

}  // namespace

base::Result<std::optional<ComputerRequest>> computer_request(const std::vector<std::string>& args) {
  MIRVANE_TRY(p, parse(args));
  if (p.help) return std::optional<ComputerRequest>();
  const Options& o = p.o;
  const std::optional<std::string> session = o.session ? o.session : automation_thread_session();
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
  return run_automation_request(request, {computer_usage_text(), computer_state_text, true});
}

int computer_cli_entry(const std::vector<std::string>& args) { return exit_status(computer_cli_main(args)); }

std::string computer_usage_text() { return usage_of_forms(kUsage); }

}  // namespace mirvane::cli
