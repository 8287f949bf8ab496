#include "mcp/call_context.h"

#include "base/ascii.h"
#include "base/options.h"
#include "base/utf8.h"

#include <limits>

namespace mirvane::mcp {

namespace {

// An optional "+" and one or more ASCII digits that fit `max`.
std::optional<uint64_t> parse_unsigned(std::string_view s, uint64_t max) {
  auto v = base::parse_u64_decimal(s);
  if (!v || *v > max) return std::nullopt;
  return v;
}

bool has_non_space(std::string_view s) { return !base::trim_unicode_space(s).empty(); }

void take_thread(CallContext& c, std::string_view v) {
  if (auto n = parse_unsigned(v, std::numeric_limits<uint64_t>::max())) c.thread = *n;
}
void take_from(CallContext& c, std::string_view v) {
  if (has_non_space(v)) c.from_agent = std::string(v);
}
void take_domains(CallContext& c, std::string_view v) {
  auto list = split_domain_list(v);
  if (!list.empty()) c.domains = std::move(list);
}

}  // namespace

std::vector<std::string> split_domain_list(std::string_view text) {
  auto out = split_comma_list(text);
  for (auto& s : out) s = base::ascii_lower(s);
  return out;
}

CallContext call_context_from(const std::vector<std::string>& args, const EnvLookup& env) {
  CallContext c;
  auto text_env = [&](const char* name) -> std::optional<std::string> {
    auto v = env(name);
    if (!v || !base::is_valid_utf8(*v)) return std::nullopt;
    return v;
  };
  if (auto v = text_env("MIRVANE_THREAD")) take_thread(c, *v);
  if (auto v = text_env("KESTUN_FROM_AGENT")) take_from(c, *v);
  if (auto v = text_env("KESTUN_DELEGATION_DEPTH"))
    c.delegation_depth = core::delegation_depth_from_text(*v);
  if (auto v = text_env("KESTUN_CALL_CHAIN")) c.call_chain = split_comma_list(*v);

  // Lenient: a word it does not know, and a last option without a value,
  // are passed over; the value of an option is the next word, whatever it
  // looks like, or what follows "=".
  enum Id { kTasksOnly, kWithPeers, kWithBrowser, kWithComputer, kWithConnectors, kThread, kFrom, kDomains };
  static const auto& kOptions = *new std::vector<base::DeclaredOption>{
      {kTasksOnly, {"--tasks-only"}},
      {kWithPeers, {"--with-peers"}},
      {kWithBrowser, {"--with-browser"}},
      {kWithComputer, {"--with-computer"}},
      {kWithConnectors, {"--with-connectors"}},
      {kThread, {"--thread"}, true, true},
      {kFrom, {"--from"}, true, true},
      {kDomains, {"--domains"}, true, true},
  };
  static const base::OptionGrammar kGrammar{kOptions, false, false, base::UnknownOption::skip, true};
  base::OptionReader reader(args, kGrammar);
  while (auto item = reader.next()) {
    if (item->kind != base::OptionItem::Kind::option) continue;
    switch (item->id) {
      case kTasksOnly: c.tasks_only = true; break;
      case kWithPeers: c.with_peers = true; break;
      case kWithBrowser: c.with_browser = true; break;
      case kWithComputer: c.with_computer = true; break;
      case kWithConnectors: c.with_connectors = true; break;
      case kThread: take_thread(c, *item->value); break;
      case kFrom: take_from(c, *item->value); break;
      case kDomains: take_domains(c, *item->value); break;
    }
  }
  return c;
}

}  // namespace mirvane::mcp
