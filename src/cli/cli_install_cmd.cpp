/*
 * Shows, installs or removes the registration of the `mirvane` binary on PATH. The entry point
 * picks the subcommand and the --json flag, and run() calls the matching core function and prints
 * its result as text or JSON. Failures travel back as a status, which the entry point turns into
 * the exit code.
 */
#include "cli/cli_install_cmd.h"

#include "cli/cli_options.h"
#include "cli/cli_output.h"
#include "core/model/i18n/i18n.h"
#include "core/links/service/cli_registration.h"


namespace mirvane::cli {

namespace {

// Pads the indented synopsis to 35 characters so the descriptions line up: the status form is 29
// long and gets 6 spaces. A synopsis of 33 characters or more would leave no gap.
std::string usage_line(std::string synopsis, std::string_view description) {
  std::string line = "  " + synopsis;
  if (line.size() < 35) line.append(35 - line.size(), ' ');
  line += description;
  return line;
}

// Ends without a line break; the help branch adds one when printing.
std::string usage_text() {
  return "usage:\n" +
         usage_line("mirvane cli status [--json]", "show global CLI registration and PATH status") + "\n" +
         usage_line("mirvane cli install [--json]", "register this `mirvane` binary on PATH") + "\n" +
         usage_line("mirvane cli uninstall [--json]",
                    "remove Mirvane-managed PATH links and disable auto-registration");
}

// Each installed path gets a line of its own, and an unknown executable is shown as "unknown"
// rather than failing.
base::Status print_status_text(const core::CliStatus& s) {
  std::string out = "executable: " + (s.executable ? s.executable->string() : std::string("unknown")) + "\n";
  out += std::string("in_path:    ") + (s.in_path ? "yes" : "no") + "\n";
  out += std::string("auto_sync:  ") + (s.auto_disabled ? "disabled" : "enabled") + "\n";
  if (s.installed.empty()) out += "installed:  none (run `mirvane cli install`)\n";
  for (const auto& p : s.installed) out += "installed:  " + p.string() + "\n";
  print_out(out);
  return base::ok_status();
}

// Building the value can fail, in which case nothing is printed and the error is returned.
base::Status print_status_json(const core::CliStatus& s) {
  auto v = core::cli_status_value(s);
  if (!v.ok()) return std::move(v).error();
  return print_json(v.value());
}

base::Status run(const std::string& sub, bool json) {
  if (base::is_help_option(sub) || sub == "help") {
    print_out(usage_text() + "\n");
    return base::ok_status();
  }
  if (sub == "status") {
    const core::CliStatus s = core::cli_status();
    return json ? print_status_json(s) : print_status_text(s);
  }
  if (sub == "install") {
    auto s = core::cli_install();
    if (!s.ok()) return std::move(s).error();
    if (json) return print_status_json(s.value());
    std::string out;
    for (const auto& p : s.value().installed) out += "Installed CLI at " + p.string() + "\n";
    // A hint, not a failure: the install still counts as done when the directory is not on PATH.
    if (!s.value().in_path)
      out += core::i18n_translate_owned(
                 "Note: add `~/.local/bin` to your shell PATH if `mirvane` is not found in new shells.") +
             "\n";
    print_out(out);
    return base::ok_status();
  }
  if (sub == "uninstall") {
    auto removed = core::cli_uninstall();
    if (!removed.ok()) return std::move(removed).error();
    if (json) {
      auto list = core::path_list_value(removed.value());
      if (!list.ok()) return std::move(list).error();
      base::codec::Value v = base::codec::Value::object();
      v.set("removed", std::move(list).value());
      // Written as a constant, since the result of the uninstall holds just the removed paths.
      v.set("auto_disabled", base::codec::Value(true));
      return print_json(v);
    }
    std::string out;
    for (const auto& p : removed.value()) out += "Removed CLI link " + p.string() + "\n";
    // Finding no links is a success too, so the text says so instead of printing nothing.
    if (removed.value().empty())
      out = core::i18n_translate_owned("No Mirvane-managed CLI links found (auto-registration disabled).") + "\n";
    print_out(out);
    return base::ok_status();
  }
  // The error carries the usage along, so a mistyped subcommand shows the valid forms.
  return base::Error(core::i18n_translate_fmt("unknown cli subcommand `{name}`", {{"name", sub}}) + "\n\n" +
                     usage_text());
}

}  // namespace

int run_cli_install(const std::vector<std::string>& args) {
  const std::string sub = args.size() > 1 ? args[1] : "status";
  // Index 2 skips the command word and the subcommand.
  const bool json = flag_given(args, 2, "--json");
  return exit_status(run(sub, json));
}

std::string cli_install_usage_text() {
  return usage_text();
}

}  // namespace mirvane::cli
