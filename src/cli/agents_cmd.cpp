#include "cli/agents_cmd.h"

#include "base/visible_text.h"
#include "cli/cli_options.h"
#include "cli/cli_output.h"
#include "device_cli/agent_ops.h"
#include "core/model/i18n/i18n.h"
#include "core/links/usage/usage_format.h"
#include "core/links/usage/usage_summary.h"

#include <ctime>

#include <functional>
#include <optional>

namespace mirvane::cli {

namespace codec = base::codec;

namespace {

constexpr std::string_view kUsage =
    "usage:\n"
    "  mirvane agents list [--device <name>] [--json]\n"
    "  mirvane agents models <agent> [--device <name>] [--json]\n"
    "  mirvane agents test <agent> [--device <name>] [--json]\n"
    "  mirvane usage [--device <name>] [--force] [--json]";

struct AgentOptions {
  std::optional<std::string> device;
  bool json = false;
  bool force = false;
  std::vector<std::string> positionals;
};

void print_usage() { print_out(std::string(kUsage) + "\n"); }

base::Error with_usage(std::string message) { return base::Error(message + "\n\n" + std::string(kUsage)); }

enum Id { kHelp, kJson, kForce, kDevice };

const auto& kOptions = *new std::vector<base::DeclaredOption>{
    {kHelp, {"-h", "--help"}, false, false, {}, true},
    {kJson, {"--json"}},
    {kForce, {"--force"}},
    {kDevice, {"--device", "-d"}, true, true},
};

const base::OptionGrammar kGrammar{kOptions};

// Reads the options; nothing when help was asked for (and printed).
base::Result<std::optional<AgentOptions>> parse(const std::vector<std::string>& args, size_t from) {
  auto read = base::parse_options(args, kGrammar, from);
  if (read.stopped) {
    print_usage();
    return std::optional<AgentOptions>();
  }
  if (read.error && read.error->kind == base::OptionItem::Kind::unknown_option)
    return with_usage(option_error_text(*read.error, "unknown flag `{arg}`"));
  if (read.error) return base::Error(option_error_text(*read.error, {}, "--device needs a value"));
  AgentOptions o;
  o.device = read.last(kDevice);
  o.json = read.has(kJson);
  o.force = read.has(kForce);
  o.positionals = std::move(read.positionals);
  return std::optional<AgentOptions>(std::move(o));
}

std::string text_at(const codec::Value& item, std::string_view key) {
  const codec::Value* v = item.is_object() ? item.find(key) : nullptr;
  return v && v->is_string() ? v->as_string() : std::string();
}

std::string padded(std::string s, size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

using Printer = std::function<std::string(const codec::Value&)>;

base::Status print_answer(const base::Result<codec::Value>& answer, bool json, const Printer& lines) {
  if (!answer.ok()) return answer.error();
  if (json || !lines) return print_json(answer.value());
  print_out(lines(answer.value()));
  return base::ok_status();
}

base::Result<std::string> agent_of(const AgentOptions& o) {
  if (o.positionals.empty()) return base::Error(core::i18n_translate_owned("agent id is required"));
  return o.positionals.front();
}

base::Status run(const std::vector<std::string>& args) {
  std::string sub = "usage";
  size_t from = 1;
  if (args.front() != "usage") {
    sub = args.size() > 1 ? args[1] : "list";
    from = 2;
    if (sub == "help" || base::is_help_option(sub)) {
      print_usage();
      return base::ok_status();
    }
  }
  MIRVANE_TRY(parsed, parse(args, from));
  if (!parsed) return base::ok_status();
  const AgentOptions& o = *parsed;
  if (sub == "usage")
    // The summary needs figures only; --json prints every event.
    return print_answer(core::usage_ops_snapshot(o.device, o.force, !o.json), o.json,
                        [](const codec::Value& snapshot) {
                          return usage_summary_text(snapshot, static_cast<std::int64_t>(std::time(nullptr)));
                        });
  if (sub == "list" || sub == "ls") return print_answer(core::agent_ops_list(o.device), o.json, agent_list_text);
  if (sub == "models") {
    MIRVANE_TRY(agent, agent_of(o));
    return print_answer(core::agent_ops_models(o.device, agent), o.json, model_list_text);
  }
  if (sub == "test") {
    MIRVANE_TRY(agent, agent_of(o));
    return print_answer(core::agent_ops_test(o.device, agent), true, nullptr);
  }
  return with_usage(core::i18n_translate_fmt("unknown agents subcommand `{name}`", {{"name", sub}}));
}

}  // namespace

std::string agent_list_text(const codec::Value& answer) {
  std::string out;
  if (!answer.is_array()) return out;
  for (const auto& item : answer.as_array()) {
    out += padded(text_at(item, "id"), 14) + " " + padded(text_at(item, "status"), 12) + " " +
           text_at(item, "name");
    // A missing agent has no version, and its line no blank for one.
    if (std::string version = text_at(item, "version"); !version.empty()) out += " " + version;
    std::string caps;
    if (const codec::Value* c = item.is_object() ? item.find("capabilities") : nullptr; c && c->is_array()) {
      for (const auto& cap : c->as_array()) {
        if (!cap.is_string()) continue;
        if (!caps.empty()) caps += ",";
        caps += cap.as_string();
      }
    }
    if (!caps.empty()) out += " [" + caps + "]";
    out += "\n";
  }
  return out;
}

std::string usage_summary_text(const codec::Value& snapshot, std::int64_t now) {
  // The widest range the usage panel shows: the snapshot's whole window
  // but for its oldest, partial day.
  constexpr core::UsageRange kNinetyDays = 3;
  // An answer that is no snapshot is shown as it came.
  auto snap = core::DeviceUsageSnapshot::from_json_value(snapshot);
  if (!snap.ok()) return base::visible_json(pretty_json(snapshot)) + "\n";
  const core::UsageSummary s = core::summarize_usage({*snap}, std::nullopt, {}, std::nullopt, kNinetyDays, now);
  if (s.total_tokens == 0) return core::i18n_translate_owned("No agent usage in the past 90 days.") + "\n";
  std::string out = core::i18n_translate_owned("Agent usage, past 90 days, at list prices:") + "\n";
  for (size_t b = 0; b < s.buckets.size(); ++b) {
    for (const auto& a : s.agents) {
      const uint64_t tokens = b < a.tokens_by_bucket.size() ? a.tokens_by_bucket[b] : 0;
      if (tokens == 0) continue;
      const double cost = b < a.cost_by_bucket.size() ? a.cost_by_bucket[b] : 0;
      out += "  " + padded(s.buckets[b].label, 14) + " " + padded(base::visible_text(a.agent), 12) + " " +
             padded(core::usage_format_tokens(tokens), 7) + " " + core::usage_format_cost(cost) + "\n";
    }
  }
  const double total = s.input_cost + s.cache_read_cost + s.cache_write_cost + s.output_cost;
  out += "  " + padded(core::i18n_translate_owned("Total"), 27) + " " +
         padded(core::usage_format_tokens(s.total_tokens), 7) + " " + core::usage_format_cost(total) + "\n";
  return out;
}

std::string model_list_text(const codec::Value& answer) {
  std::string out;
  if (!answer.is_array()) return out;
  for (const auto& item : answer.as_array()) {
    out += padded(text_at(item, "id"), 32) + " " + text_at(item, "name");
    const codec::Value* d = item.is_object() ? item.find("default") : nullptr;
    if (d && d->is_bool() && d->as_bool()) out += " (default)";
    out += "\n";
  }
  return out;
}

int run_agents_command(const std::vector<std::string>& args) { return exit_status(run(args)); }

std::string agents_usage_text() {
  return std::string(kUsage);
}

}  // namespace mirvane::cli
