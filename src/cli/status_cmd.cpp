#include "cli/status_cmd.h"

#include "base/codec/members.h"
#include "cli/cli_options.h"
#include "cli/cli_output.h"
#include "device_cli/status_report.h"
#include "core/model/i18n/i18n.h"


namespace mirvane::cli {

namespace codec = base::codec;

namespace {

std::string text_of(const codec::Value& obj, std::string_view key) {
  const codec::Value* v = codec::member(obj, key);
  return v && v->is_string() ? v->as_string() : std::string();
}

bool is_true(const codec::Value& obj, std::string_view key) {
  const codec::Value* v = codec::member(obj, key);
  return v && v->is_bool() && v->as_bool();
}

size_t count_of(const codec::Value& obj, std::string_view key) {
  const codec::Value* v = codec::member(obj, key);
  return v && v->is_array() ? v->as_array().size() : 0;
}

const codec::Value& object_of(const codec::Value& obj, std::string_view key) {
  static const auto& kNull = *new codec::Value;
  const codec::Value* v = codec::member(obj, key);
  return v ? *v : kNull;
}

const char* flag(const codec::Value& obj, std::string_view key) { return is_true(obj, key) ? "true" : "false"; }

}  // namespace

std::string status_report_text(const codec::Value& r, bool doctor) {
  std::string out = "Mirvane " + text_of(r, "version") + "\n";
  out += "  home:    " + text_of(r, "home") + "\n";
  if (is_true(r, "service_running")) {
    const codec::Value* pid = codec::member(object_of(r, "service"), "pid");
    out += "  service: running (pid " + std::to_string(pid && pid->is_u64() ? pid->as_u64() : 0) + ")\n";
  } else {
    out += "  service: stopped (run `mirvane serve` or open Mirvane)\n";
  }
  const codec::Value& cli = object_of(r, "cli");
  const size_t links = count_of(cli, "installed");
  const codec::Value* installed = codec::member(cli, "installed");
  const codec::Value* first = installed && installed->is_array() && !installed->as_array().empty()
                                  ? &installed->as_array().front()
                                  : nullptr;
  if (!is_true(cli, "in_path") && first && first->is_string()) {
    // Installed, but no shell of the user's has its folder yet.
    const std::string link = first->as_string();
    const size_t slash = link.rfind('/');
    const std::string folder = slash == std::string::npos ? link : link.substr(0, slash);
    out += "  cli:     " +
           core::i18n_translate_fmt("installed at {link}, not on PATH yet: add `{folder}` to your shell's PATH, "
                                    "then open a new shell",
                                    {{"link", link}, {"folder", folder}}) +
           "\n";
  } else {
    out += std::string("  cli:     ") +
           (is_true(cli, "in_path") ? "on PATH" : "not on PATH (run `mirvane cli install`)") + " (" +
           std::to_string(links) + " link" + (links == 1 ? "" : "s") + ")\n";
  }
  const codec::Value& skills = object_of(r, "skills");
  const size_t linked = count_of(skills, "linked");
  out += std::string("  skills:  ") +
         (is_true(skills, "synced") ? "synced" : "not synced yet (run `mirvane skills sync`)") + " (" +
         text_of(skills, "dir") + ", " + std::to_string(linked) + " agent dir" + (linked == 1 ? "" : "s") +
         " linked)\n";
  if (!doctor) return out;
  if (const codec::Value* agents = codec::member(r, "ready_agents"); agents && agents->is_array()) {
    std::string names;
    for (const auto& a : agents->as_array()) {
      if (!a.is_string()) continue;
      if (!names.empty()) names += ", ";
      names += a.as_string();
    }
    out += "  agents:  " + (names.empty() ? std::string("none") : names) + "\n";
  }
  const codec::Value& computer = object_of(r, "computer");
  out += std::string("  computer_use: ") + (is_true(r, "computer_use_supported") ? "supported" : "unsupported") +
         " (enabled: " + flag(computer, "enabled") + ", accessibility: " + flag(computer, "accessibility") +
         ", screen_recording: " + flag(computer, "screen_recording") + ")\n";
  if (const codec::Value* browser = codec::member(r, "browser")) {
    const codec::Value* mode = codec::member(*browser, "default_mode");
    out += "  browser_use:  mode=" + (mode && mode->is_string() ? mode->as_string() : std::string("unknown")) +
           " (extension_connected: " + flag(*browser, "extension_connected") +
           ", headless_available: " + flag(*browser, "headless_available") + ")\n";
  }
  return out;
}

int status_cli_main(const std::vector<std::string>& args) {
  const bool doctor = !args.empty() && args.front() == "doctor";
  const bool json = flag_given(args, 0, "--json");
  const codec::Value report = core::status_report(doctor);
  if (json) return exit_status(print_json(report));
  print_out(status_report_text(report, doctor));
  return 0;
}

}  // namespace mirvane::cli
