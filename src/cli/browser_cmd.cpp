/*
 * Turns a `browser` command line into a single device request, runs it and prints the reply. The
 * words after the subcommand go through one option table into a record, and the subcommand then
 * picks the method and its params. A subcommand without a branch of its own becomes a
 * browser.call, whose arguments are the options given, completed by the positionals. Mistakes
 * found in the command line are returned before the device is called.
 */
#include "cli/browser_cmd.h"

#include "base/ascii.h"
#include "base/codec/codec.h"
#include "base/utf8.h"
#include "cli/automation_options.h"
#include "cli/command_usage.h"
#include "cli/cli_output.h"
#include "cli/cli_values.h"
#include "device_cli/browser_ops.h"
#include "core/model/i18n/i18n.h"

#include <cmath>
#include <variant>
#include <type_traits>

namespace mirvane::cli {

namespace codec = base::codec;

namespace {

// Help text alone: parsing does not consult these forms. A new option also needs a row in
// kOptions, and some accepted words, such as `goto`, `shot` and `--ref`, are not listed here.
constexpr std::string_view kUsage[] = {
    "mirvane browser status [--device <name>] [--json]",
    "mirvane browser install-host [--extension-id <id>] [--device <name>] [--json]",
    "mirvane browser allow-site <origin> | revoke-site <origin> [--device <name>] [--json]",
    "mirvane browser block-site <origin> | unblock-site <origin> [--device <name>] [--json]",
    "mirvane browser enable | disable [--device <name>] [--json]",
    "mirvane browser enable-headless | disable-headless [--device <name>] [--json]",
    "mirvane browser tabs [--mode auto|user|headless] [--device <name>] [--json]",
    "mirvane browser open <url> [--mode auto|user|headless] [--screenshot] [--device <name>] [--json]",
    "mirvane browser navigate <url> [--tab <id>] [--mode ...] [--screenshot] [--device <name>] [--json]",
    "mirvane browser snapshot [--tab <id>] [--mode ...] [--screenshot] [--device <name>] [--json]",
    "mirvane browser read [--tab <id>] [--offset <n>] [--mode ...] [--device <name>] [--json]",
    "mirvane browser click [--tab <id>] (--element <n> | --x <px> --y <px>) [--mode ...] [--device <name>] [--json]",
    "mirvane browser type [--tab <id>] --text <text> [--element <n>] [--clear] [--submit] [--mode ...] [--device "
    "<name>] [--json]",
    "mirvane browser key [--tab <id>] --key <key> [--mode ...] [--device <name>] [--json]",
    "mirvane browser scroll [--tab <id>] [--direction up|down] [--amount <px>] [--mode ...] [--device <name>] "
    "[--json]",
    "mirvane browser select [--tab <id>] --element <n> --value <val> [--mode ...] [--device <name>] [--json]",
    "mirvane browser wait [--tab <id>] [--ms <n>] [--text <needle>] [--mode ...] [--device <name>] [--json]",
    "mirvane browser screenshot [--tab <id>] [--mode ...] [--device <name>] [--json]",
    "mirvane browser eval [--tab <id>] <js-expression> [--device <name>] [--json]",
    "mirvane browser steps --steps '<json-array>' [--tab <id>] [--mode ...] [--device <name>] [--json]",
    "mirvane browser close [--tab <id>] [--mode ...] [--device <name>] [--json]",
    "mirvane browser stop [--session <id>] [--device <name>] [--json]",
};

// One record serves all subcommands. The optionals keep "not given" apart from zero or empty:
// `--offset 0` is sent as 0, while a missing --offset leaves the member out.
struct Options {
  std::optional<std::string> device, mode, session;
  std::optional<uint64_t> tab, element, offset, ms;
  std::optional<double> x, y, dx, dy, amount;
  std::optional<std::string> text, key, value, direction;
  std::optional<codec::Value> steps;
  bool screenshot = false, clear = false, submit = false, json = false;
  std::vector<std::string> extension_ids, positionals;
};

using Row = AutomationOption<Options>;
static_assert(std::is_trivially_destructible_v<Row>);  // held in statics: no destructor runs at exit

// Appends, so the option can be repeated; a plain member row would keep just the last value.
base::Status add_extension_id(Options& o, const std::string& id) {
  o.extension_ids.push_back(id);
  return base::ok_status();
}

// For a bare member pointer its type picks the kind: optional string is Text, optional double is
// Number, bool is Flag. Rows that share a field are aliases, and the last one on the command line
// wins. The third column sets the name used in errors, so `-d` without a value reports --device,
// whereas `--target` reports itself.
const Row kOptions[] = {
    {"--device", &Options::device},
    {"-d", &Options::device, "--device"},
    {"--mode", &Options::mode},
    {"--session", &Options::session},
    {"--tab", Row::Integer{&Options::tab, "--tab expects an integer"}},
    {"--tab-id", Row::Integer{&Options::tab, "--tab expects an integer"}, "--tab"},
    {"--element", Row::Element{&Options::element}},
    {"--ref", Row::Element{&Options::element}},
    {"--target", Row::Element{&Options::element}},
    {"--x", &Options::x},
    {"--y", &Options::y},
    {"--dx", &Options::dx},
    {"--dy", &Options::dy},
    {"--amount", &Options::amount},
    {"--offset", Row::Integer{&Options::offset, "--offset expects an integer"}},
    {"--ms", Row::Integer{&Options::ms, "--ms expects an integer"}},
    {"--text", &Options::text},
    {"--key", &Options::key},
    {"--value", &Options::value},
    {"--direction", &Options::direction},
    {"--steps", Row::Json{&Options::steps}},
    {"--extension-id", Row::Custom{add_extension_id}},
    {"--screenshot", &Options::screenshot},
    {"--clear", &Options::clear},
    {"--submit", &Options::submit},
    {"--json", &Options::json},
    {"--help", Row::Help{}},
    {"-h", Row::Help{}},
};

// When `help` is set, `o` may be filled just up to the help option, so it must not be used for a
// request.
struct Parsed {
  std::string sub;
  Options o;
  bool help = false;
};

// args[0] is the command word itself, args[1] the subcommand, and options start at index 2. No
// subcommand means `status`.
base::Result<Parsed> parse(const std::vector<std::string>& args) {
  Parsed p;
  p.sub = args.size() > 1 ? args[1] : "status";
  if (p.sub == "help" || base::is_help_option(p.sub)) {
    p.help = true;
    return p;
  }
  // Set before the options are read, so that an explicit --session replaces it.
  p.o.session = automation_thread_session();
  MIRVANE_TRY(help, read_automation_options<Options>(args, 2, kOptions, p.o, p.o.positionals));
  p.help = help;
  return p;
}

// Copies the options given into the call's arguments, then lets the first positional fill what
// they left open. The names are not checked against a list, so an unknown subcommand still gets
// its options passed on.
base::Result<codec::Value> action_args(const std::string& sub, const Options& o) {
  codec::Value a = codec::Value::object();
  if (o.tab) set_arg(a, "tab_id", codec::Value(*o.tab));
  if (o.element) set_arg(a, "element", codec::Value(*o.element));
  if (o.x) set_arg(a, "x", number_value(*o.x));
  if (o.y) set_arg(a, "y", number_value(*o.y));
  const std::pair<std::string_view, const std::optional<std::string>*> texts[] = {
      {"text", &o.text}, {"key", &o.key}, {"value", &o.value}, {"direction", &o.direction}};
  for (const auto& [key, field] : texts)
    if (*field) set_arg(a, key, codec::Value(**field));
  if (o.amount) set_arg(a, "amount", number_value(*o.amount));
  if (o.dx) set_arg(a, "dx", number_value(*o.dx));
  // --dy is a signed distance, and direction and amount are the same distance split up: -200 adds
  // "up" and 200. Explicit values are kept, so `--dy 50 --direction up` sends dy 50 with "up".
  // This has to follow the lines that set direction and amount, since it looks for them in `a`.
  if (o.dy) {
    set_arg(a, "dy", number_value(*o.dy));
    if (!has_arg(a, "direction")) set_arg(a, "direction", codec::Value(*o.dy < 0 ? "up" : "down"));
    if (!has_arg(a, "amount")) set_arg(a, "amount", number_value(std::fabs(*o.dy)));
  }
  if (o.offset) set_arg(a, "offset", codec::Value(*o.offset));
  if (o.ms) set_arg(a, "ms", codec::Value(*o.ms));
  if (o.steps) set_arg(a, "steps", *o.steps);
  if (o.screenshot) set_arg(a, "screenshot", codec::Value(true));
  if (o.clear) set_arg(a, "clear", codec::Value(true));
  if (o.submit) set_arg(a, "submit", codec::Value(true));

  // Apart from `eval`, which joins all positionals, the subcommands here use the first and ignore
  // the rest.
  const std::string* first = o.positionals.empty() ? nullptr : &o.positionals.front();
  if (sub == "open" || sub == "goto" || sub == "navigate") {
    if (!first) return base::Error(core::i18n_translate_owned("url is required"));
    set_arg(a, "url", codec::Value(*first));
  } else if (sub == "eval") {
    std::string joined;
    // Unquoted words are put back together with single spaces: `eval 1 + 2` gives "1 + 2". The
    // blank check below trims a copy; the expression is sent untrimmed.
    for (size_t i = 0; i < o.positionals.size(); ++i) joined += (i ? " " : "") + o.positionals[i];
    if (base::trim_unicode_space(joined).empty())
      return base::Error(core::i18n_translate_owned("JavaScript expression is required"));
    set_arg(a, "expression", codec::Value(joined));
  } else if (!first) {
    // Without a positional the options are all there is. The branches below dereference `first`
    // and rely on this return.
    return a;
  } else if (sub == "key" && !has_arg(a, "key")) {
    set_arg(a, "key", codec::Value(*first));
  } else if (sub == "type" && !has_arg(a, "text")) {
    set_arg(a, "text", codec::Value(*first));
  } else if (sub == "wait" && !has_arg(a, "ms") && !has_arg(a, "text")) {
    // A whole decimal is a time, anything else is text to wait for: `wait 1500` sets ms, `wait
    // Loaded` sets text.
    if (auto ms = base::parse_u64_decimal(*first)) set_arg(a, "ms", codec::Value(*ms));
    else set_arg(a, "text", codec::Value(*first));
  } else if (sub == "click" && !has_arg(a, "element") && !has_arg(a, "x")) {
    // A word that is no element index is dropped without an error, so `click foo` sends empty
    // arguments.
    if (auto n = parse_element_index(*first)) set_arg(a, "element", codec::Value(*n));
  } else if (sub == "scroll" && !has_arg(a, "dy") && !has_arg(a, "amount")) {
    // The positional is signed like --dy: -300 gives dy -300, "up" and 300. The condition above
    // looks at dy and amount but not direction, so `scroll 300 --direction up` ends up as "down".
    if (auto v = parse_number(*first)) {
      set_arg(a, "dy", number_value(*v));
      set_arg(a, "direction", codec::Value(*v < 0 ? "up" : "down"));
      set_arg(a, "amount", number_value(std::fabs(*v)));
    }
  } else if (sub == "steps" && !has_arg(a, "steps")) {
    auto v = codec::parse_value(*first);
    // The JSON parser's own error is passed on, as it is for --steps.
    if (!v.ok()) return std::move(v).error();
    set_arg(a, "steps", std::move(v).value());
  } else if ((sub == "read" || sub == "shot" || sub == "close" || sub == "snapshot" || sub == "screenshot") &&
             !has_arg(a, "tab_id")) {
    // For these subcommands a bare number is the tab; another word is ignored.
    if (auto tab = base::parse_u64_decimal(*first)) set_arg(a, "tab_id", codec::Value(*tab));
  }
  return a;
}

codec::Value one_key(std::string_view key, codec::Value v) {
  codec::Value p = codec::Value::object();
  p.set(std::string(key), std::move(v));
  return p;
}

}  // namespace

// Three outcomes: an error for a bad command line, an empty optional for help, or the request to
// run.
base::Result<std::optional<BrowserRequest>> browser_request(const std::vector<std::string>& args) {
  MIRVANE_TRY(p, parse(args));
  if (p.help) return std::optional<BrowserRequest>();
  const Options& o = p.o;
  const std::string& sub = p.sub;
  BrowserRequest r;
  r.device = o.device;
  r.json = o.json;
  // The default for the enable, headless and site branches, which set params alone; the others
  // replace it.
  r.method = "automation.config";
  if (sub == "status") {
    r.method = "browser.status";
    r.params = codec::Value::object();
  } else if (sub == "install-host") {
    r.method = "browser.install_host";
    // Without --extension-id an empty array is sent, not a missing member.
    r.params = one_key("extension_ids", codec::Value(codec::Array(o.extension_ids.begin(), o.extension_ids.end())));
  } else if (sub == "enable" || sub == "disable") {
    r.params = one_key("browser_use_enabled", codec::Value(sub == "enable"));
  } else if (sub == "enable-headless" || sub == "disable-headless") {
    r.params = one_key("headless_browser_enabled", codec::Value(sub == "enable-headless"));
  } else if (sub == "allow-site" || sub == "revoke-site" || sub == "block-site" || sub == "unblock-site") {
    if (o.positionals.empty()) return base::Error(core::i18n_translate_owned("site origin is required"));
    // The policy's action of the same name: "block-site" is "block_site".
    std::string action = sub;
    // The four names of this branch hold exactly one dash, so find() cannot miss and one
    // replacement is enough.
    action[action.find('-')] = '_';
    r.params = one_key(action, codec::Value(o.positionals.front()));
  } else if (sub == "stop") {
    r.method = "browser.stop";
    // Outside a thread and without --session, the session "default" is stopped.
    r.params = one_key("session", codec::Value(o.session.value_or("default")));
  } else {
    MIRVANE_TRY(a, action_args(sub, o));
    r.method = "browser.call";
    // The final false becomes "include_images" in the params. Mode and session go in as optionals:
    // a missing mode turns into "auto", while an empty one given by the user stays empty.
    r.params = core::browser_call_params(sub, std::move(a), o.mode, o.session, false);
  }
  return std::optional<BrowserRequest>(std::move(r));
}

// The first two lines are printed even when members are missing, with empty text in their place
// and 0 for a tab_id that is no unsigned integer. The done and screenshot lines appear just when
// the reply has those strings.
std::string browser_page_text(const codec::Value& reply) {
  const codec::Value* tab = reply.find("tab_id");
  const uint64_t tab_id = tab && tab->is_u64() ? tab->as_u64() : 0;
  std::string out = "# [" + std::to_string(tab_id) + "] " + text_member(reply, "title") + "\n";
  out += "url: " + text_member(reply, "url") + "  mode: " + text_member(reply, "mode") + "\n";
  if (const codec::Value* done = reply.find("done"); done && done->is_string()) out += "done: " + done->as_string() + "\n";
  if (const codec::Value* path = reply.find("screenshot_path"); path && path->is_string())
    out += "screenshot: " + path->as_string() + "\n";
  out += "\n" + text_member(reply, "tree") + "\n";
  return out;
}

base::Status browser_cli_main(const std::vector<std::string>& args) {
  MIRVANE_TRY(request, browser_request(args));
  // The false means that a "step_error" in the reply does not fail the command.
  return run_automation_request(request, {browser_usage_text(), browser_page_text, false});
}

int browser_cli_entry(const std::vector<std::string>& args) { return exit_status(browser_cli_main(args)); }

std::string browser_usage_text() { return usage_of_forms(kUsage); }

}  // namespace mirvane::cli
