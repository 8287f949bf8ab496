#include "mcp/call_context.h"

#include "base/ascii.h"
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

  struct Valued {
    std::string_view name;
    void (*take)(CallContext&, std::string_view);
  };
  static constexpr Valued kValued[] = {
      {"--thread", take_thread}, {"--from", take_from}, {"--domains", take_domains}};
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--tasks-only") c.tasks_only = true;
    else if (a == "--with-peers") c.with_peers = true;
    else if (a == "--with-browser") c.with_browser = true;
    else if (a == "--with-computer") c.with_computer = true;
    else if (a == "--with-connectors") c.with_connectors = true;
    else {
      for (const auto& opt : kValued) {
        if (a == opt.name) {
          // The next word is the value, whatever it looks like; a last
          // option without one is ignored.
          if (i + 1 < args.size()) opt.take(c, args[++i]);
          break;
        }
        std::string prefix = std::string(opt.name) + "=";
        if (a.size() >= prefix.size() && a.compare(0, prefix.size(), prefix) == 0) {
          opt.take(c, std::string_view(a).substr(prefix.size()));
          break;
        }
      }
    }
  }
  return c;
}

}  // namespace mirvane::mcp
